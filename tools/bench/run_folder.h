// The run folder, OUT_FOLDER/run: the bench's own copy of a train folder, in
// which camdrive runs and writes. Train folders come from downloads, so the
// copy holds no symbolic link (neither the bench nor camdrive ever writes
// through one), and the bench removes from the folder only what it made.
//
// The copy lies as deep inside the run folder as the train lies below its
// last three folders: a train at /home/me/trains/mine is copied to
// OUT_FOLDER/run/home/me/trains/mine, so that a file a configuration names
// up to three folders above the train (..\common\motor.wav) has its copy
// at the same place relative to the train's, still inside the run folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// The list of what the bench made in a run folder, kept in the folder itself:
// a first line saying what it is, then one path per line, relative to the
// folder, with '/' between folders, and each byte of a name that could end
// or hide a line (a control character) or read as such an escape (%) as
// %XX. A run folder without it is not the bench's. A list without the
// escapes, as earlier benches wrote it, is read as it stands.
inline constexpr const char* kRunFolderMark = ".camdrive-bench-made";

// Bounds on a train folder's copy: links may copy a folder more than once.
inline constexpr uint64_t kMaxCopiedEntries = 100'000;
inline constexpr uint64_t kMaxCopiedBytes = uint64_t{8} << 30;
inline constexpr int kMaxCopyDepth = 128;
// A file larger than this that camdrive does not read is no part of a
// train: refused by name rather than copied for every run (a sparse file
// would be written out in full).
inline constexpr uint64_t kMaxUnreadFileBytes = uint64_t{256} << 20;

struct RunFolder {
    std::filesystem::path path;   // OUT_FOLDER/run
    std::filesystem::path train;  // the train folder as the author gave it
    std::filesystem::path trainReal;  // and with every link in its path resolved
    std::filesystem::path trainInRun;  // where the copy lies, relative to `path`
    std::filesystem::path trainCopy;   // path / trainInRun: camdrive's folder in the run
    std::set<std::string> made;   // what the mark lists
    uint64_t entries = 0;
    uint64_t bytes = 0;
    // The files camdrive and the host model read, by their real paths: the
    // only ones copied whatever their size.
    std::set<std::filesystem::path> read;
    // Files of the run folder that came from elsewhere than the train
    // folder (the --sub-plugin libraries), by their path in the run folder.
    std::map<std::filesystem::path, std::filesystem::path> origins;
};

// Makes OUT_FOLDER/run ready for a new copy: creates it, or empties it when
// the mark lists everything in it. Throws std::runtime_error, touching
// nothing, for a run folder that is a link or a file, that holds anything
// the bench did not make, or that is not empty and has no mark.
RunFolder prepareRunFolder(const std::filesystem::path& out, const std::filesystem::path& train);

// Copies the train folder into the run folder. A link becomes a copy of what
// it points to when that lies inside the train folder; a link out of the
// train folder, a loop of links, a FIFO, socket or device, and a file over
// kMaxUnreadFileBytes that is not in `run.read` are errors naming it
// (std::runtime_error).
void copyTrainFolder(RunFolder& run);

// Copies each file named outside the train folder to its place beside the
// train's copy. A file whose place would lie outside the run folder is
// passed over (check names it as an error).
struct OutsideFile;
void copyOutsideFiles(RunFolder& run, const std::vector<OutsideFile>& files);

// Puts a copy of `source` at `name` in the train's copy, in place of whatever
// the train had there; records where it came from.
void placeFile(RunFolder& run, const std::filesystem::path& source, const std::filesystem::path& name);

// Writes `bytes` as the train copy's file `name`, in place of whatever the train had there.
void writeRunFile(RunFolder& run, const std::filesystem::path& name, const std::string& bytes);

// Adds `relative` (to the run folder) to the mark: a file that the run will make there.
void addMade(RunFolder& run, const std::filesystem::path& relative);

// Removes the train copy's file `name` when the train had one.
void removeRunFile(RunFolder& run, const std::filesystem::path& name);

// Adds to the mark whatever the run left in the folder (camdrive's log,
// files its sub-plug-ins wrote), so that the next run may remove it.
void markRunLeftovers(RunFolder& run);

// The path an author knows for a path in the run folder: the file in the
// train folder (or the library given on the command line) it was copied
// from. Other paths stand as they are.
std::filesystem::path authorPath(const RunFolder& run, const std::filesystem::path& inRun);
// The same for every run-folder path in a text (a message of camdrive's log).
std::string withAuthorPaths(const RunFolder& run, const std::string& text);

// The folders the bench writes nothing in: the train folder, which it only
// reads, and for compare the runs' copies of their trains. Kept for the
// process; a command names them before it writes anything. A refusal
// says "it lies in <what> <folder>, <advice>": `advice` says why the bench
// keeps out of it and what to give instead.
void protectFolder(const std::filesystem::path& folder, const std::string& what, const std::string& advice);

// Every file and folder the bench writes passes here first. std::runtime_error
// naming both, and what to do, when `path` would lie in or under a protected
// folder, or (for a folder the bench empties) holds one. The places are
// compared as the system reaches them: links in the path resolved, letter
// case as the disk has it.
enum class OutputUse : uint8_t { written, emptied };
void checkOutputPlace(const std::filesystem::path& path, OutputUse use = OutputUse::written);

// Makes `file` in OUT_FOLDER ready to be written afresh: what is there is
// removed when it is a file or a link, and refused (std::runtime_error naming
// it) when it is a folder or anything else, or lies in a protected folder.
void prepareOutputFile(const std::filesystem::path& file);

// Makes an output folder and the folders above it (checkOutputPlace first);
// std::runtime_error naming it when it cannot be made.
void makeOutputFolder(const std::filesystem::path& folder);

// Reads a text file the bench needs whole (at most `limit` bytes).
// std::runtime_error naming it when it is not a regular file, is larger or
// cannot be read.
std::string readBoundedFile(const std::filesystem::path& file, size_t limit);

}  // namespace bench
