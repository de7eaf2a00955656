/*
 * Writes a stream of float samples as a 16-bit mono PCM file and reads such files back.
 * WavWriter::open() puts down a header that declares no data, write() appends converted blocks and
 * counts them, and finish() goes back to fill in the real sizes. A failed write sets a lasting
 * flag that turns later writes into no-ops and makes finish() report false. readWav() loads a
 * whole file into memory and walks its chunks, so it also accepts files with extra chunks before
 * the data.
 */
#include "audio/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/log.h"

namespace mv::audio {

namespace {

constexpr uint32_t HEADER_BYTES = 44;
// The RIFF sizes are 32-bit: a file stops growing before they would overflow.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - HEADER_BYTES;

void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The RIFF size counts what follows its own field, so 44 header bytes less the first 8 give 36
// plus the data. With one 2-byte channel a frame is 2 bytes, hence the byte rate of rate * 2.
void header(unsigned char* h, int rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, int sampleRate, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    unsigned char h[HEADER_BYTES];
    header(h, sampleRate, 0);
    if (std::fwrite(h, 1, HEADER_BYTES, f) != HEADER_BYTES) {
        // The reason is read before fclose(), which may change errno.
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        std::fclose(f);
        return nullptr;
    }
    return std::unique_ptr<WavWriter>(new WavWriter(f, path, sampleRate));
}

WavWriter::~WavWriter() {
    finish();
}

void WavWriter::write(const float* samples, size_t n) {
    if (!file_ || failed_) return;
    // A block that would pass the limit is refused whole, so the samples already counted still fit
    // the header's 32-bit fields.
    if ((samples_ + n) * 2 > MAX_DATA_BYTES) {
        logWarn("{} has reached the largest size a WAV file can have; the rest is not written", path_);
        failed_ = true;
        return;
    }
    scratch_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Clamping keeps loud mixes from wrapping around in 16 bits: 1.5 becomes 32767 and -1.5
        // becomes -32767.
        const float v = std::clamp(samples[i], -1.0f, 1.0f);
        scratch_[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
    }
    if (std::fwrite(scratch_.data(), sizeof(int16_t), n, file_) != n) {
        logWarn("Writing {} failed: {}", path_, std::strerror(errno));
        failed_ = true;
        return;
    }
    samples_ += n;
}

bool WavWriter::finish() {
    // A second call, such as the destructor's after an explicit finish(), only repeats the earlier
    // result.
    if (!file_) return !failed_;
    unsigned char h[HEADER_BYTES];
    header(h, rate_, static_cast<uint32_t>(samples_ * 2));
    bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, HEADER_BYTES, file_) == HEADER_BYTES;
    // fclose() stands first in the condition so the file is closed even when the header rewrite
    // failed. Its result matters too, since buffered samples may reach the disk only here.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        logWarn("Finishing {} failed", path_);
        failed_ = true;
    }
    return !failed_;
}

std::optional<WavData> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavData out;
    bool haveFormat = false;
    size_t p = 12;
    while (p + 8 <= bytes.size()) {
        const uint32_t size = get32(&bytes[p + 4]);
        const size_t body = p + 8;
        // A chunk that claims more bytes than the file holds rejects the file, which also keeps
        // the reads below in bounds.
        if (body + size > bytes.size()) return std::nullopt;
        if (std::memcmp(&bytes[p], "fmt ", 4) == 0 && size >= 16) {
            if (get16(&bytes[body]) != 1 || get16(&bytes[body + 14]) != 16) return std::nullopt;
            out.channels = get16(&bytes[body + 2]);
            out.sampleRate = static_cast<int>(get32(&bytes[body + 4]));
            haveFormat = true;
        } else if (std::memcmp(&bytes[p], "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            // An odd last byte is dropped: a size of 7 gives 3 samples.
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<int16_t>(get16(&bytes[body + 2 * i]));
            return out;
        }
        // Chunks start at even offsets, so a chunk of 5 bytes is followed by one padding byte.
        p = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace mv::audio
