#include <cstdio>

int main() {
    std::puts("Merge Volley");
    return 0;
}
