/*
 * Chooses the folder snapshots are written to and a free file name in it, and words the status
 * texts after a snapshot. DefaultSnapshotFolders yields the two candidate folders, and
 * ChooseSnapshotFolder tries them in order through a preparing check, by default
 * PrepareSnapshotFolder. UniqueSnapshotPath then finds a free name in the chosen folder through an
 * existence check, by default PathTaken. SnapshotHint and SnapshotFailureDetail word the outcome,
 * with an empty path standing for no usable folder.
 */
#include "SnapshotFiles.h"

#include <QStandardPaths>

#include <unistd.h>

#include <filesystem>

#include "DynamicLibrary.h"
#include "Files.h"
#include "MainRoutines.h"

namespace fs = std::filesystem;

SnapshotFolders DefaultSnapshotFolders()
{
    SnapshotFolders folders;
    folders.besideProgram = ProgramFolder() + "Snapshot";
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without a pictures location the fallback stays empty, and ChooseSnapshotFolder skips it.
    if (!pictures.isEmpty())
        folders.pictures = (fs::path(pictures.toStdString()) / "Player Snapshots").string();
    return folders;
}

bool PrepareSnapshotFolder(const std::string &folder)
{
    if (folder.empty())
        return false;
    // MakeDirPath's own result is not used; the DirectoryExists check that follows decides.
    if (!DirectoryExists(folder))
        MakeDirPath(folder);
    // access() also answers for a read-only file system, where even the
    // superuser cannot write.
    return DirectoryExists(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string ChooseSnapshotFolder(const SnapshotFolders &folders,
                                 const std::function<bool(const std::string &)> &prepare)
{
    for (const std::string *folder : {&folders.besideProgram, &folders.pictures})
        if (!folder->empty() && prepare(*folder))
            return *folder;
    return {};
}

bool PathTaken(const std::string &path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as taken.
    return fs::exists(fs::symlink_status(path, error));
}

std::string UniqueSnapshotPath(const std::string &folder, const std::string &name,
                               const std::function<bool(const std::string &)> &taken)
{
    const fs::path base = fs::path(folder) / name;
    if (!taken(base.string()))
        return base.string();
    const std::string stem = base.stem().string();
    const std::string extension = base.extension().string();
    // For "a.jpg" taken, the first candidate is "a (2).jpg". At most 9998 counted names are tried.
    for (int n = 2; n <= 9999; ++n) {
        const fs::path candidate = fs::path(folder) / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!taken(candidate.string()))
            return candidate.string();
    }
    return {};
}

std::string SnapshotHint(bool saved, const std::string &path)
{
    // An empty path here means that no folder could be prepared.
    if (!saved)
        return path.empty() ? "Snapshot failed: no writable folder" : "Snapshot failed";
    return "Snapshot: saved to " + path;
}

std::string SnapshotFailureDetail(const std::string &path)
{
    if (path.empty())
        return "No folder can take snapshots, neither beside the program nor in Pictures";
    return "The snapshot could not be written to " + path;
}
