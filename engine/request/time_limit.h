#pragma once
// The engine's time limit: a damaged file can send MuPDF into work that never ends while the
// host waits with the busy overlay up, so past the limit the engine answers with a failure and
// exits. In-place saves go through a temporary file, so until the rename the working copy is
// untouched; from the rename on the answer is a success, and the limit must no longer fire.
namespace engine {

// Arms the limit (ZAVRO_ENGINE_TIME_LIMIT seconds when set, for tests; else ten minutes).
void start_time_limit();

// Marks the moment a result replaces a file: the limit is held off while the rename runs and
// disarmed once it succeeded. Without a commit (the rename failed) it is released again, and a
// limit that passed meanwhile fires then, over an unchanged file.
class CommitWindow {
public:
    CommitWindow();
    ~CommitWindow();
    CommitWindow(const CommitWindow&) = delete;
    CommitWindow& operator=(const CommitWindow&) = delete;
    void committed();

private:
    bool committed_ = false;
};

}  // namespace engine
