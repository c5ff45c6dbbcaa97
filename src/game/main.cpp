// Zimblo: runs from its run folder (media, maps and Scenery.txt below the working
// folder). Takes no arguments. Exit status 0, or 1 after an error it could not go on
// from, which it reports on standard error and in an error box.
#include "Game.h"
#include "kove/Kove.h"

int main() {
    const std::string problem = StartProblem();
    if (!problem.empty()) {
        ReportFatalError(problem);
        return 1;
    }
    return RunGame(kove::New3DEngine(kove::kVRN));
}
