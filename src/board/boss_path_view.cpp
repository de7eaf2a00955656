// Draws a big boss's path on the run ground as a chain of line pieces.
#include "board/board_manager.h"
#include "level/boss_path.h"
#include "platform/scene.h"

namespace mv {

void BoardManager::showBossPath(std::span<const GridPos> path) {
    Node* lines = lineContainer();
    if (lines) scene().destroyChildren(*lines);
    if (path.empty()) return;
    if (lines && lineTemplate) {
        bossPathPiecesInto(path, bossPieces_);
        for (const BossPathPiece& piece : bossPieces_) {
            const GridPos p = path[static_cast<size_t>(piece.pointIndex)];
            if (p.row < 0 || p.row >= MAX_HEIGHT || p.col < 0 || p.col >= MAX_WIDTH) continue;
            Node& line = scene().clone(*lineTemplate, lines);
            line.setPosition(mapRunningSlot[p.row][p.col]->position());
            line.rotate(Vec3(0, piece.angle, 0));
            line.setActive(true);
        }
    }
    bossPath.assign(path.begin(), path.end());
}

}  // namespace mv
