/*
 * Builds the folder `run` in an output folder as a copy of a train folder, and decides which
 * places may be written at all. prepareRunFolder comes first: it fixes the paths and empties an
 * earlier copy, but only when the mark file lists everything in it. The copying and writing
 * functions then fill the folder, calling addMade before they create an entry, so run.made and the
 * mark stay ahead of the disk. RunFolder also carries the entry and byte totals, and the origins
 * that turn paths in the copy back into the author's. Folders to protect must be registered before
 * the output checks run.
 */
#include "tools/bench/run_folder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/findings.h"
#include "tools/bench/system.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// readMark compares the whole first line of a mark with this text. If the wording changes, the old
// text must still be accepted there, or folders marked with it are refused as not made by the
// bench.
constexpr const char* kMarkHeader =
    "camdrive-bench made these in this folder and removes them before its next run (one a line; %XX stands for a "
    "byte of a name that is % or a control character):";
// The first line of a mark that lists its names as they are, from earlier benches.
constexpr const char* kPlainMarkHeader = "camdrive-bench made these in this folder and removes them before its next run:";

std::string shown(const fs::path& path) { return utf8Of(path); }

std::runtime_error failure(const std::string& message) { return std::runtime_error(message); }

// Compares whole path parts, not characters: /a/bc is not within /a/b, and a path is within
// itself. Links and .. are not resolved here, and a trailing slash on `outer` adds an empty part
// that stops the match, so callers pass paths already brought into one form.
bool within(const fs::path& inner, const fs::path& outer) {
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::string relativeName(const fs::path& relative) {
    // The generic form has / between the parts on every platform, so the names in run.made and in
    // the mark compare equal however the path was put together.
    const auto text = relative.generic_u8string();
    return {text.begin(), text.end()};
}

// A name as a line of the mark: whatever bytes it holds (a line break, a
// carriage return, bytes that are no UTF-8), the line holds no control
// character and reads back as the same name.
std::string markLine(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test for control
        // characters and give a negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        // The % is escaped as well, or a name that really holds "%0A" would read back as a line
        // break. The name "50%" followed by a line break becomes "50%25%0A".
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            line += '%';
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
    return line;
}

// The name a line of the mark stands for; false for a line that no mark
// of this bench writes.
bool nameOfMarkLine(const std::string& line, std::string& name) {
    // Takes capital letters only, as markLine writes them; -1 stands for any other character.
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    name.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            name += line[i];
            continue;
        }
        // Two characters must follow the %: in "a%4" the % is at 1 and the size is 3, so the line
        // is refused before line[i + 2] is read past its end.
        if (i + 2 >= line.size()) return false;
        const int high = digit(line[i + 1]), low = digit(line[i + 2]);
        if (high < 0 || low < 0) return false;
        // For "%0A" this is 0 * 16 + 10, the line break. The step below passes the two digits and
        // the loop's own ++i passes the %.
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

}  // namespace

// What is listed is written out before it is made, so that a run that ends
// half-way leaves nothing unlisted behind.
void addMade(RunFolder& run, const fs::path& relative) {
    const auto name = relativeName(relative);
    // A name already in the set has its line in the mark, so making the same entry again after it
    // was removed adds no second line.
    if (!run.made.insert(name).second) return;
    std::ofstream mark(systemPath(run.path / kRunFolderMark), std::ios::binary | std::ios::app);
    mark << markLine(name) << '\n';
    // The flush comes before the return, so a failed write throws while the caller has not yet
    // created the entry.
    if (!mark.flush()) throw failure("cannot write " + shown(run.path / kRunFolderMark) + ": check that OUT_FOLDER can be written");
}

namespace {

void writeMarkHeader(RunFolder& run) {
    // Truncating drops the earlier list, so this may run only when the folder is new or everything
    // on that list has been removed.
    std::ofstream mark(systemPath(run.path / kRunFolderMark), std::ios::binary | std::ios::trunc);
    mark << kMarkHeader << '\n';
    if (!mark.flush()) throw failure("cannot write " + shown(run.path / kRunFolderMark) + ": check that OUT_FOLDER can be written");
    // The set has to match the file, which lists nothing now; a name left in the set would make
    // addMade skip its line.
    run.made.clear();
}

// What a mark lists, or false when the folder has none.
bool readMark(const fs::path& folder, std::set<std::string>& made) {
    const auto file = folder / kRunFolderMark;
    // A link or a folder with the mark's name does not count as a mark.
    if (entryAt(file) != EntryKind::file) return false;
    const std::string text = readBoundedFile(file, size_t{64} << 20);
    size_t start = 0;
    bool first = true, escaped = true;
    std::string name;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line break when a run ended while writing it; it is taken up
        // to the end of the text.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            // A file with another first line is not a mark of the bench, so none of its lines may
            // allow a removal.
            if (line != kMarkHeader && line != kPlainMarkHeader) return false;
            escaped = line == kMarkHeader;
            first = false;
        } else if (line.empty()) {
            continue;
        } else if (!escaped) {
            // Lines under the plain header are taken as they stand: a %41 there is three
            // characters of the name, not an A.
            made.insert(line);
        } else if (nameOfMarkLine(line, name)) {
            made.insert(name);
        }
    }
    // An empty file has no header and so counts as no mark.
    return !first;
}

void countEntry(RunFolder& run, const fs::path& authorName) {
    // Exactly kMaxCopiedEntries entries pass; the next one throws. The total runs over the train
    // folder and the outside files together, and what a link repeats counts each time.
    if (++run.entries > kMaxCopiedEntries) {
        throw failure("the train folder " + shown(run.train) + " holds more than 100 000 files and folders (counting what its links copy again, here at " +
                      shown(authorName) + "); the bench copies it for every run: remove what the train does not need");
    }
}

// A new file in the run folder with the bytes of the open file `in`.
void copyOpenFile(RunFolder& run, const CopiedFile& in, const fs::path& source, const fs::path& relative) {
    // The size found at opening is added before anything is created, so a file that breaks the
    // limit leaves neither a mark line nor a partial copy.
    run.bytes += in.size;
    if (run.bytes > kMaxCopiedBytes) {
        throw failure("the train folder " + shown(run.train) + " holds more than 8 GiB (counting what its links copy again, here at " +
                      shown(source) + "); the bench copies it for every run: remove what the train does not need");
    }
    const auto target = run.path / relative;
    addMade(run, relative);
    CopiedFile out;
    std::string error;
    if (!createCopy(target, in, out, error)) throw failure("cannot create " + shown(target) + ": " + error);
    std::vector<char> buffer(size_t{1} << 20);
    bool ok = true;
    std::string what;
    while (ok) {
        // The file goes over in pieces of at most 1 MiB: a positive result is the number of bytes
        // to write, 0 is the end and a negative one is an error.
        const int64_t got = readCopy(in, buffer.data(), buffer.size(), error);
        if (got == 0) break;
        if (got < 0) {
            ok = false;
            what = "cannot read " + shown(source) + ": " + error;
        } else if (!writeCopy(out, buffer.data(), static_cast<size_t>(got), error)) {
            ok = false;
            what = "cannot write " + shown(target) + ": " + error;
        }
    }
    // closeCopy stands first in the condition so that it runs after a failed copy too. Its own
    // error counts only when nothing failed before, which keeps the first cause in the message.
    if (!closeCopy(out, error) && ok) {
        ok = false;
        what = "cannot write " + shown(target) + ": " + error;
    }
    if (!ok) throw failure(what);
}

// With `none` only the total byte limit applies; outside files and library files are copied that
// way.
enum class Bound : uint8_t { none, unreadLarge };

// `source` must be a regular file; `authorName` is how the error names it.
// A file of the train folder (Bound::unreadLarge) is refused when it is over
// kMaxUnreadFileBytes and camdrive does not read it.
void copyFile(RunFolder& run, const fs::path& source, const fs::path& relative, const fs::path& authorName,
              Bound bound = Bound::none) {
    CopiedFile in;
    std::string error;
    // The kind was looked up earlier by path, and the file may have changed since, so the kind is
    // judged again on what was opened.
    const CopyOpen opened = openCopySource(source, in, error);
    if (opened == CopyOpen::unreadable) {
        closeCopy(in, error);
        throw failure("cannot read " + shown(authorName) + ": " + error);
    }
    if (opened == CopyOpen::notAFile) {
        closeCopy(in, error);
        throw failure(shown(authorName) + " is not a file any more; run the bench again");
    }
    // A file of exactly kMaxUnreadFileBytes passes. run.read is searched by `source`, which for a
    // link is the resolved target, so it must hold real paths and not the link's name.
    if (bound == Bound::unreadLarge && in.size > kMaxUnreadFileBytes && run.read.count(source) == 0) {
        closeCopy(in, error);
        // Adding one MiB less a byte before the shift rounds up: 256 MiB and one byte is shown as
        // 257, not as 256, which would contradict the sentence.
        throw failure(shown(authorName) + " is larger than 256 MiB (" + std::to_string((in.size + (uint64_t{1} << 20) - 1) >> 20) +
                      " MiB) and camdrive does not read it; the bench copies the train folder for every run: move "
                      "it out of the train folder");
    }
    // copyOpenFile reports by throwing and leaves `in` open, so the source is closed here before
    // the error goes on.
    try {
        copyOpenFile(run, in, source, relative);
    } catch (...) {
        closeCopy(in, error);
        throw;
    }
    closeCopy(in, error);
}

void makeFolder(RunFolder& run, const fs::path& relative) {
    // `relative` counts from run.path, not from the train's copy. The order matters: listed first,
    // made second.
    addMade(run, relative);
    const auto target = run.path / relative;
    std::string error;
    if (!makeFolderAt(target, error)) throw failure("cannot create " + shown(target) + ": " + error);
}

std::vector<fs::path> sortedNames(const fs::path& folder, const fs::path& authorName) {
    std::vector<fs::path> names;
    std::string error;
    if (!listFolder(folder, names, error)) throw failure("cannot read the folder " + shown(authorName) + ": " + error);
    // One name over the limit is kept, which is enough for countEntry to throw, and a huge folder
    // need not be sorted in full.
    if (names.size() > kMaxCopiedEntries + 1) names.resize(kMaxCopiedEntries + 1);
    // A fixed order makes the copy, and the entry that an error names first, the same on every
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// Everything that is no FIFO or socket is called a device, so callers must have ruled out files,
// folders and failed lookups before.
const char* specialKind(EntryKind kind) {
    if (kind == EntryKind::fifo) return "a FIFO";
    if (kind == EntryKind::socket) return "a socket";
    return "a device";
}

// Copies the real folder `source` (no link in its path) to `relative` in the
// run folder. `stack` holds the real folders being copied, to find loops.
void copyFolder(RunFolder& run, const fs::path& source, const fs::path& relative, std::vector<fs::path>& stack) {
    // The train folder itself arrives with an empty stack, so folders up to kMaxCopyDepth levels
    // below it are copied and the next level throws.
    if (static_cast<int>(stack.size()) > kMaxCopyDepth) {
        throw failure("the train folder " + shown(run.train) + " has folders more than 128 deep at " +
                      shown(run.train / relative) + " (counting its links); flatten it");
    }
    // Pushed before the entries are looked at, so that a link to this very folder is found as a
    // loop.
    stack.push_back(source);
    for (const auto& name : sortedNames(source, run.train / relative)) {
        const auto from = source / name;
        const auto to = relative / name;
        const auto authorName = run.train / to;
        // Counted before its kind is known, so a link that names nothing uses up an entry too.
        countEntry(run, authorName);
        std::string problem;
        EntryKind kind = entryAt(from, &problem);
        if (kind == EntryKind::none || kind == EntryKind::unreadable) {
            throw failure("cannot read " + shown(authorName) + ": " + problem);
        }
        if (kind == EntryKind::link) {
            // The copy takes what the link points to, so that nothing in the
            // run folder leads out of it. A target outside the train folder
            // would have its place outside the run folder too (its path from
            // the train folder starts with ..), so it is refused rather than
            // copied from anywhere a download points.
            std::error_code error;
            const auto target = realPath(from, error);
            if (error == std::errc::no_such_file_or_directory) continue;  // names nothing, as a missing file
            if (error == std::errc::too_many_symbolic_link_levels) {
                throw failure(shown(authorName) + " is a link in a loop of links; replace it with the file it should name");
            }
            if (error) throw failure("cannot follow the link " + shown(authorName) + ": " + error.message());
            // Both sides are real paths here; comparing with run.train as given would refuse good
            // links whenever the train folder is itself reached through a link.
            if (!within(target, run.trainReal)) {
                throw failure(shown(authorName) + " is a link to " + shown(target) +
                              ", outside the train folder; the bench copies only the train folder into OUT_FOLDER/run: "
                              "put a copy of what it names into the train folder in its place");
            }
            kind = entryBehind(target, &problem);
            if (kind == EntryKind::none || kind == EntryKind::unreadable) {
                throw failure("cannot read " + shown(target) + ": " + problem);
            }
            if (kind == EntryKind::folder) {
                // Only folders still being copied are on the stack. In a train with folder a, a
                // link a/b to a is refused, while a link c to a is copied as a second a.
                if (std::find(stack.begin(), stack.end(), target) != stack.end()) {
                    throw failure(shown(authorName) + " is a link to " + shown(target) +
                                  ", a folder that holds it, so its copy would never end; remove the link");
                }
                // The copy gets the link's name and place, `to`, while its contents come from the
                // target. Passing the target on also keeps the rule that `source` has no link in
                // its path.
                makeFolder(run, run.trainInRun / to);
                copyFolder(run, target, to, stack);
            } else if (kind == EntryKind::file) {
                // The bytes are read from the target, but errors name the link, which is what the
                // author sees in the train folder.
                copyFile(run, target, run.trainInRun / to, authorName, Bound::unreadLarge);
            } else {
                throw failure(shown(authorName) + " is a link to " + specialKind(kind) +
                              ", not a file; remove it from the train folder");
            }
        } else if (kind == EntryKind::folder) {
            makeFolder(run, run.trainInRun / to);
            // `from` needs no resolving: `source` is a real path and `name` has just been found to
            // be a folder, not a link.
            copyFolder(run, from, to, stack);
        } else if (kind == EntryKind::file) {
            copyFile(run, from, run.trainInRun / to, authorName, Bound::unreadLarge);
        } else {
            throw failure(shown(authorName) + " is " + specialKind(kind) +
                          ", not a file or folder; remove it from the train folder");
        }
    }
    // Taken off so that a later link to this folder, from outside it, is not mistaken for a loop.
    // An exception skips this, but it ends the whole copy.
    stack.pop_back();
}

// Clears the way for a file of the bench's own at `relative`.
void replaceInRun(RunFolder& run, const fs::path& relative, const fs::path& what) {
    const auto target = run.trainCopy / relative;
    const EntryKind kind = entryAt(target);
    if (kind == EntryKind::none || kind == EntryKind::unreadable) return;
    // A folder is never removed here, since that would silently drop train files from the copy.
    if (kind == EntryKind::folder) {
        throw failure("the train folder has a folder " + shown(run.train / relative) + " where the bench puts " + shown(what) +
                      "; rename the folder");
    }
    std::string error;
    // The name stays in run.made and in the mark. A listed name with nothing behind it does no
    // harm, because prepareRunFolder checks what is there against the list and not the other way
    // round.
    if (!removeEntry(target, error)) throw failure("cannot replace " + shown(target) + ": " + error);
}

}  // namespace

std::string readBoundedFile(const fs::path& file, size_t limit) {
    // Checked before opening, because opening a pipe for reading can wait for a writer without
    // end.
    if (!isFile(file)) {
        throw failure(shown(file) + " is not a file (it is missing, a folder, a pipe or a device); give a file");
    }
    std::ifstream in(systemPath(file), std::ios::binary);
    // One byte more than the limit is asked for: a file of exactly `limit` bytes passes, and a
    // larger one shows itself without its size being looked up.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both the end and the fail state, which is the usual
    // case; failing without reaching the end is a read error.
    if (in.bad() || (!in && !in.eof())) throw failure("cannot read " + shown(file));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > limit) {
        throw failure(shown(file) + " is larger than " + std::to_string(limit >> 20) + " MiB; give the right file");
    }
    // The buffer was made for limit + 1 bytes, which for a mark is over 64 MiB even when the text
    // is short.
    text.shrink_to_fit();
    return text;
}

RunFolder prepareRunFolder(const fs::path& out, const fs::path& train) {
    RunFolder run;
    run.path = out / "run";
    run.train = train;
    std::error_code error;
    run.trainReal = realPath(train, error);
    if (error) throw failure("cannot read the train folder " + shown(train) + ": " + error.message());
    // The train's real path, from three folders above it.
    std::vector<fs::path> parts;
    for (const auto& part : run.trainReal.relative_path()) {
        if (!part.empty()) parts.push_back(part);
    }
    // A file system root has no parts, but the copy still needs a folder of its own below
    // run.path.
    if (parts.empty()) parts.push_back("train");
    // Keeps the last kMaxFoldersAbove + 1 parts. With three above, /a/b/c/d/train gives
    // b/c/d/train, and the shorter /d/train gives d/train, as std::min stops the start from going
    // below zero. The folders above leave room for files that the train names through .. to land
    // inside the run folder.
    for (size_t i = parts.size() - std::min<size_t>(parts.size(), kMaxFoldersAbove + 1); i < parts.size(); ++i) {
        run.trainInRun /= parts[i];
    }
    run.trainCopy = run.path / run.trainInRun;
    // Asked before anything is made or removed. `emptied` also refuses a run folder that has a
    // protected folder somewhere inside it.
    checkOutputPlace(run.path, OutputUse::emptied);
    makeOutputFolder(out);
    std::string problem;
    const EntryKind kind = entryAt(run.path, &problem);
    if (kind == EntryKind::unreadable) throw failure("cannot read " + shown(run.path) + ": " + problem);
    if (kind == EntryKind::none) {
        if (!makeFolderAt(run.path, problem)) throw failure("cannot create " + shown(run.path) + ": " + problem);
        writeMarkHeader(run);
        return run;
    }
    // A link is refused as well, since emptying through it would remove files in another place.
    if (kind != EntryKind::folder) {
        throw failure(shown(run.path) + " is not a folder (a link or a file); the bench makes its copy of the train "
                      "there: move it away, or give another OUT_FOLDER");
    }
    std::set<std::string> made;
    const bool marked = readMark(run.path, made);
    // Everything in the folder must be on the mark's list; nothing is removed otherwise.
    std::vector<std::string> foreign;
    uint64_t seen = 0;
    const bool read = walkFolder(run.path, [&](const fs::path& relative, EntryKind) {
        const auto name = relativeName(relative);
        if (name == kRunFolderMark) return true;
        // Without a mark every entry is foreign. `seen` grows only for listed names, and a count
        // beyond twice the copy limit is treated as foreign too.
        if (!marked || !made.count(name) || ++seen > 2 * kMaxCopiedEntries) {
            // Escaped as in the mark, so a line break in a name cannot break up the error message.
            foreign.push_back(markLine(name));
            // Three names are enough for the message, so the walk can end here.
            if (foreign.size() == 3) return false;
        }
        return true;
    }, problem);
    if (!read) throw failure("cannot read " + shown(run.path) + ": " + problem);
    if (!foreign.empty()) {
        std::string names;
        for (const auto& name : foreign) names += (names.empty() ? "" : ", ") + name;
        if (!marked) {
            throw failure(shown(run.path) + " is not empty and camdrive-bench did not make it (it holds " + names +
                          "); the bench empties OUT_FOLDER/run on every run: move what it holds elsewhere, or give "
                          "another OUT_FOLDER");
        }
        throw failure(shown(run.path) + " holds what camdrive-bench did not make (" + names +
                      "); the bench empties OUT_FOLDER/run on every run: move these out of it, or give another OUT_FOLDER");
    }
    std::vector<fs::path> top;
    if (!listFolder(run.path, top, problem)) throw failure("cannot read " + shown(run.path) + ": " + problem);
    for (const auto& name : top) {
        // The mark stays until the rest is gone: if a removal fails or the run ends here, what is
        // left is still listed and the next run can go on.
        if (name == kRunFolderMark) continue;
        // A link goes, not what it points to.
        if (!removeTree(run.path / name, problem)) throw failure("cannot remove " + shown(run.path / name) + ": " + problem);
    }
    writeMarkHeader(run);
    return run;
}

namespace {

// Makes the folders of `relative` (to the run folder) that are not there yet.
void makeFolders(RunFolder& run, const fs::path& relative) {
    // Grows part by part, so a/b/c makes a, then a/b, then a/b/c, and each new folder gets its own
    // line in the mark.
    fs::path made;
    for (const auto& part : relative) {
        made /= part;
        if (entryAt(run.path / made) == EntryKind::folder) continue;
        makeFolder(run, made);
    }
}

}  // namespace

void copyTrainFolder(RunFolder& run) {
    // copyFolder makes what is inside the train folder but not the folder itself, so its place and
    // the folders above must exist first. The empty relative path below stands for the train
    // folder.
    makeFolders(run, run.trainInRun);
    std::vector<fs::path> stack;
    copyFolder(run, run.trainReal, fs::path(), stack);
}

void copyOutsideFiles(RunFolder& run, const std::vector<OutsideFile>& files) {
    for (const auto& file : files) {
        // Folds .. into the folders above the train: from b/c/d/train, ../shared/x becomes
        // b/c/d/shared/x. Five steps up from there leave a leading .., which would lie outside the
        // run folder, so the file is skipped below.
        const auto relative = (run.trainInRun / file.relative).lexically_normal();
        if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) continue;
        if (run.made.count(relativeName(relative))) continue;  // named twice
        const auto authorName = run.train / file.relative;
        countEntry(run, authorName);
        makeFolders(run, relative.parent_path());
        copyFile(run, file.source, relative, authorName);
        // The key is the full path in the run folder, the form in which authorPath looks it up.
        run.origins[run.path / relative] = authorName;
    }
}

void placeFile(RunFolder& run, const fs::path& source, const fs::path& name) {
    if (!isFile(source)) throw failure("no library file " + shown(source) + ": give the path of a file");
    // The train may bring a file of the same name; it gives way to the one given here.
    replaceInRun(run, name, source);
    copyFile(run, source, run.trainInRun / name, source);
    // Without this entry authorPath would name a file in the train folder, where the library may
    // not exist.
    run.origins[run.trainCopy / name] = source;
}

void writeRunFile(RunFolder& run, const fs::path& name, const std::string& bytes) {
    // The old entry is removed and not just overwritten, because opening a link for writing would
    // change the file it points to.
    replaceInRun(run, name, name);
    // Only the file is listed and made; the folder part of `name` must already be there.
    addMade(run, run.trainInRun / name);
    const auto target = run.trainCopy / name;
    std::ofstream file(systemPath(target), std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush()) throw failure("cannot write " + shown(target));
}

// Does nothing when the name is absent and throws when it is a folder.
void removeRunFile(RunFolder& run, const fs::path& name) { replaceInRun(run, name, name); }

// Lists what other code left in the run folder, so that the next prepareRunFolder does not refuse
// it as foreign. It has to run after that code has finished; names already listed add no line.
void markRunLeftovers(RunFolder& run) {
    uint64_t seen = 0;
    std::string error;
    walkFolder(run.path, [&](const fs::path& relative, EntryKind) {
        if (relativeName(relative) != kRunFolderMark) addMade(run, relative);
        return ++seen < 2 * kMaxCopiedEntries;
    }, error);
}

fs::path authorPath(const RunFolder& run, const fs::path& inRun) {
    // Origins go first: a placed library lies within run.trainCopy too, and the prefix rule below
    // would give it a path in the train folder. A path under neither comes back unchanged.
    if (const auto found = run.origins.find(inRun); found != run.origins.end()) return found->second;
    if (within(inRun, run.trainCopy)) return run.train / inRun.lexically_relative(run.trainCopy);
    return inRun;
}

std::string withAuthorPaths(const RunFolder& run, const std::string& text) {
    std::string result = text;
    const auto replaceAll = [&](const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so an author's path that contains the
        // replaced one is not replaced again without end.
        for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size())) {
            result.replace(at, from.size(), to);
        }
    };
    // Must come before the prefix is replaced below, which would change the start of these paths
    // so that they no longer match.
    for (const auto& [copy, origin] : run.origins) replaceAll(shown(copy), shown(origin));
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    auto trainName = shown(run.train);
    // The separator is part of both texts, so a neighbour such as train2 is left alone when the
    // copy ends in train. A train folder given with a trailing separator does not get a second
    // one.
    if (!trainName.empty() && trainName.back() != '/' && trainName.back() != separator[0]) trainName += separator;
    replaceAll(shown(run.trainCopy) + separator, trainName);
    return result;
}

namespace {

struct ProtectedFolder {
    fs::path place;  // as checkOutputPlace compares it
    // Shown in errors, since the resolved place may look unlike what the user typed.
    fs::path given;
    std::string what, advice;
};

// Shared by the whole process and only added to; while it is empty, checkOutputPlace lets every
// path pass.
std::vector<ProtectedFolder> protectedFolders;

// Where a write to `path` lands: absolute, lexically normal, with the links
// of its longest existing part resolved (the rest does not exist yet).
fs::path placeOf(const fs::path& path) {
    std::error_code error;
    auto whole = fs::absolute(path, error).lexically_normal();
    if (error) whole = path.lexically_normal();
    // /a/b/ ends in an empty part, which would spoil both the comparison in `within` and the walk
    // upwards below.
    if (whole.filename().empty() && whole.has_relative_path()) whole = whole.parent_path();
    fs::path existing = whole, rest;
    // Goes up until a part resolves, collecting the rest. With /link pointing to /real and nothing
    // below it, /link/new/x fails twice, /link resolves, and the result is /real/new/x.
    for (;;) {
        const auto real = realPath(existing, error);
        if (!error) return rest.empty() ? real : (real / rest).lexically_normal();
        // At the root there is nothing further up, so the unresolved path is the best answer and
        // the loop ends.
        if (!existing.has_relative_path()) return whole;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

}  // namespace

void protectFolder(const fs::path& folder, const std::string& what, const std::string& advice) {
    // The place is resolved once, at this call; a link changed afterwards is not followed again.
    protectedFolders.push_back({placeOf(folder), folder, what, advice});
}

void checkOutputPlace(const fs::path& path, OutputUse use) {
    if (protectedFolders.empty()) return;
    const auto place = placeOf(path);
    for (const auto& folder : protectedFolders) {
        // With /t protected, /t/out is refused for every use. The folder that holds /t is refused
        // only when it is to be emptied, as merely writing beside /t leaves it untouched.
        if (within(place, folder.place)) {
            throw failure("cannot write " + shown(path) + ": it lies in " + folder.what + " " + shown(folder.given) +
                          ", " + folder.advice);
        }
        if (use == OutputUse::emptied && within(folder.place, place)) {
            throw failure("cannot empty " + shown(path) + " for the run: it holds " + folder.what + " " +
                          shown(folder.given) + ", " + folder.advice);
        }
    }
}

void makeOutputFolder(const fs::path& folder) {
    checkOutputPlace(folder);
    std::string error;
    // This overload takes a plain path and lists nothing in the mark: the output folder is not
    // part of the run folder and is not removed by a later run.
    if (!makeFolders(folder, error)) {
        throw failure("cannot create the folder " + shown(folder) + ": " + error + "; give a folder that can be written");
    }
}

void prepareOutputFile(const fs::path& file) {
    checkOutputPlace(file);
    std::string error;
    const EntryKind kind = entryAt(file, &error);
    // Nothing is in the way. The folder for the file is not made here.
    if (kind == EntryKind::none) return;
    if (kind == EntryKind::unreadable) throw failure("cannot write " + shown(file) + ": " + error);
    if (kind == EntryKind::folder) {
        throw failure("cannot write " + shown(file) + ": it is a folder; move it away, or give another OUT_FOLDER");
    }
    // A link is let through to be removed itself; if it stayed, writing the output would change
    // the file it points to, which the check above knows only as a resolved place.
    if (kind != EntryKind::file && kind != EntryKind::link) {
        throw failure("cannot write " + shown(file) + ": it is not a file; move it away, or give another OUT_FOLDER");
    }
    if (!removeEntry(file, error)) throw failure("cannot write " + shown(file) + ": " + error);
}

}  // namespace bench
