// Where snapshots go and what they are called.
//
// Snapshots go to the folder "Snapshot" beside the program. When that
// folder cannot be created or written (an installed, read-only program
// folder), they go to "Player Snapshots" in the user's pictures folder. A
// name already taken in the folder gets a counter before its extension
// ("2026-12-15 10-00-00 (2).jpg"), so that no snapshot overwrites another.
#pragma once

#include <functional>
#include <string>

struct SnapshotFolders {
    std::string besideProgram;  // first choice
    std::string pictures;       // fallback; empty when the user has no pictures folder
};

// The program's folder followed by "Snapshot", and "Player Snapshots" in
// the user's pictures folder (QStandardPaths::PicturesLocation).
SnapshotFolders DefaultSnapshotFolders();

// Creates `folder` along its path when missing; true when it is then a
// directory this process may create files in.
bool PrepareSnapshotFolder(const std::string &folder);

// The first of the two folders that `prepare` accepts (prepare may create
// it), or "" when neither can take snapshots.
std::string ChooseSnapshotFolder(const SnapshotFolders &folders,
                                 const std::function<bool(const std::string &)> &prepare = PrepareSnapshotFolder);

// True when something exists at `path` (a file, a folder, a dangling link).
bool PathTaken(const std::string &path);

// `folder`/`name` when free; otherwise the name with " (2)", " (3)", ...
// before its extension, the first that is free. "" when even the counter
// finds no free name (after 9999 tries).
std::string UniqueSnapshotPath(const std::string &folder, const std::string &name,
                               const std::function<bool(const std::string &)> &taken = PathTaken);

// The snapshot button's hint after a snapshot: where it went, or that it failed.
std::string SnapshotHint(bool saved, const std::string &path);
// The status line's detail for a snapshot that was not written to `path`;
// an empty path means that no folder could take it.
std::string SnapshotFailureDetail(const std::string &path);
