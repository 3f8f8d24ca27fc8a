#include "tools/bench/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/bench/bench.h"
#include "tools/bench/findings.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkHeader = "camdrive-bench made these in this folder and removes them before its next run:";

std::string shown(const fs::path& path) { return utf8Of(path); }

std::runtime_error failure(const std::string& message) { return std::runtime_error(message); }

std::string systemError() { return std::strerror(errno); }

bool within(const fs::path& inner, const fs::path& outer) {
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::string relativeName(const fs::path& relative) {
    const auto text = relative.generic_u8string();
    return {text.begin(), text.end()};
}

}  // namespace

// What is listed is written out before it is made, so that a run that ends
// half-way leaves nothing unlisted behind.
void addMade(RunFolder& run, const fs::path& relative) {
    const auto name = relativeName(relative);
    if (!run.made.insert(name).second) return;
    std::ofstream mark(run.path / kRunFolderMark, std::ios::binary | std::ios::app);
    mark << name << '\n';
    if (!mark.flush()) throw failure("cannot write " + shown(run.path / kRunFolderMark) + ": check that OUT_FOLDER can be written");
}

namespace {

void writeMarkHeader(RunFolder& run) {
    std::ofstream mark(run.path / kRunFolderMark, std::ios::binary | std::ios::trunc);
    mark << kMarkHeader << '\n';
    if (!mark.flush()) throw failure("cannot write " + shown(run.path / kRunFolderMark) + ": check that OUT_FOLDER can be written");
    run.made.clear();
}

// What a mark lists, or false when the folder has none.
bool readMark(const fs::path& folder, std::set<std::string>& made) {
    const auto file = folder / kRunFolderMark;
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const std::string text = readBoundedFile(file, size_t{64} << 20);
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != kMarkHeader) return false;
            first = false;
        } else if (!line.empty()) {
            made.insert(line);
        }
    }
    return !first;
}

void countEntry(RunFolder& run, const fs::path& authorName) {
    if (++run.entries > kMaxCopiedEntries) {
        throw failure("the train folder " + shown(run.train) + " holds more than 100 000 files and folders (counting what its links copy again, here at " +
                      shown(authorName) + "); the bench copies it for every run: remove what the train does not need");
    }
}

// A new file in the run folder with the bytes of the open file `in`.
void copyOpenFile(RunFolder& run, int in, const struct stat& status, const fs::path& source, const fs::path& relative) {
    run.bytes += static_cast<uint64_t>(status.st_size);
    if (run.bytes > kMaxCopiedBytes) {
        throw failure("the train folder " + shown(run.train) + " holds more than 8 GiB (counting what its links copy again, here at " +
                      shown(source) + "); the bench copies it for every run: remove what the train does not need");
    }
    const auto target = run.path / relative;
    addMade(run, relative);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (status.st_mode & 0777) | 0600);
    if (out < 0) throw failure("cannot create " + shown(target) + ": " + systemError());
    std::vector<char> buffer(size_t{1} << 20);
    bool ok = true;
    std::string what;
    while (ok) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            what = "cannot read " + shown(source) + ": " + systemError();
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok = false;
                what = "cannot write " + shown(target) + ": " + systemError();
            } else {
                done += put;
            }
        }
    }
    if (close(out) != 0 && ok) {
        ok = false;
        what = "cannot write " + shown(target) + ": " + systemError();
    }
    if (!ok) throw failure(what);
}

// `source` must be a regular file; `authorName` is how the error names it.
void copyFile(RunFolder& run, const fs::path& source, const fs::path& relative, const fs::path& authorName) {
    // Not blocking: a FIFO put there meanwhile would wait for a writer.
    const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) throw failure("cannot read " + shown(authorName) + ": " + systemError());
    struct stat status {};
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(in);
        throw failure(shown(authorName) + " is not a file any more; run the bench again");
    }
    fcntl(in, F_SETFL, O_RDONLY);
    try {
        copyOpenFile(run, in, status, source, relative);
    } catch (...) {
        close(in);
        throw;
    }
    close(in);
}

void makeFolder(RunFolder& run, const fs::path& relative) {
    addMade(run, relative);
    const auto target = run.path / relative;
    if (mkdir(target.c_str(), 0777) != 0) throw failure("cannot create " + shown(target) + ": " + systemError());
}

std::vector<fs::path> sortedNames(const fs::path& folder, const fs::path& authorName) {
    std::vector<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename());
        if (names.size() > kMaxCopiedEntries) break;
    }
    if (error) throw failure("cannot read the folder " + shown(authorName) + ": " + error.message());
    std::sort(names.begin(), names.end());
    return names;
}

const char* specialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// Copies the real folder `source` (no link in its path) to `relative` in the
// run folder. `stack` holds the real folders being copied, to find loops.
void copyFolder(RunFolder& run, const fs::path& source, const fs::path& relative, std::vector<fs::path>& stack) {
    if (static_cast<int>(stack.size()) > kMaxCopyDepth) {
        throw failure("the train folder " + shown(run.train) + " has folders more than 128 deep at " +
                      shown(run.train / relative) + " (counting its links); flatten it");
    }
    stack.push_back(source);
    for (const auto& name : sortedNames(source, run.train / relative)) {
        const auto from = source / name;
        const auto to = relative / name;
        const auto authorName = run.train / to;
        countEntry(run, authorName);
        struct stat status {};
        if (lstat(from.c_str(), &status) != 0) throw failure("cannot read " + shown(authorName) + ": " + systemError());
        if (S_ISLNK(status.st_mode)) {
            // The copy takes what the link points to, so that nothing in the
            // run folder leads out of it. A target outside the train folder
            // would have its place outside the run folder too (its path from
            // the train folder starts with ..), so it is refused rather than
            // copied from anywhere a download points.
            std::error_code error;
            const auto target = fs::canonical(from, error);
            if (error == std::errc::no_such_file_or_directory) continue;  // names nothing, as a missing file
            if (error == std::errc::too_many_symbolic_link_levels) {
                throw failure(shown(authorName) + " is a link in a loop of links; replace it with the file it should name");
            }
            if (error) throw failure("cannot follow the link " + shown(authorName) + ": " + error.message());
            if (!within(target, run.trainReal)) {
                throw failure(shown(authorName) + " is a link to " + shown(target) +
                              ", outside the train folder; the bench copies only the train folder into OUT_FOLDER/run: "
                              "put a copy of what it names into the train folder in its place");
            }
            if (stat(target.c_str(), &status) != 0) throw failure("cannot read " + shown(target) + ": " + systemError());
            if (S_ISDIR(status.st_mode)) {
                if (std::find(stack.begin(), stack.end(), target) != stack.end()) {
                    throw failure(shown(authorName) + " is a link to " + shown(target) +
                                  ", a folder that holds it, so its copy would never end; remove the link");
                }
                makeFolder(run, run.trainInRun / to);
                copyFolder(run, target, to, stack);
            } else if (S_ISREG(status.st_mode)) {
                copyFile(run, target, run.trainInRun / to, authorName);
            } else {
                throw failure(shown(authorName) + " is a link to " + specialKind(status.st_mode) +
                              ", not a file; remove it from the train folder");
            }
        } else if (S_ISDIR(status.st_mode)) {
            makeFolder(run, run.trainInRun / to);
            copyFolder(run, from, to, stack);
        } else if (S_ISREG(status.st_mode)) {
            copyFile(run, from, run.trainInRun / to, authorName);
        } else {
            throw failure(shown(authorName) + " is " + specialKind(status.st_mode) +
                          ", not a file or folder; remove it from the train folder");
        }
    }
    stack.pop_back();
}

// Clears the way for a file of the bench's own at `relative`.
void replaceInRun(RunFolder& run, const fs::path& relative, const fs::path& what) {
    const auto target = run.trainCopy / relative;
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        throw failure("the train folder has a folder " + shown(run.train / relative) + " where the bench puts " + shown(what) +
                      "; rename the folder");
    }
    if (unlink(target.c_str()) != 0) throw failure("cannot replace " + shown(target) + ": " + systemError());
}

}  // namespace

std::string readBoundedFile(const fs::path& file, size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        throw failure(shown(file) + " is not a file (it is missing, a folder, a pipe or a device); give a file");
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || (!in && !in.eof())) throw failure("cannot read " + shown(file));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > limit) {
        throw failure(shown(file) + " is larger than " + std::to_string(limit >> 20) + " MiB; give the right file");
    }
    text.shrink_to_fit();
    return text;
}

RunFolder prepareRunFolder(const fs::path& out, const fs::path& train) {
    RunFolder run;
    run.path = out / "run";
    run.train = train;
    run.trainReal = fs::canonical(train);
    // The train's real path, from three folders above it.
    std::vector<fs::path> parts;
    for (const auto& part : run.trainReal.relative_path()) {
        if (!part.empty()) parts.push_back(part);
    }
    if (parts.empty()) parts.push_back("train");
    for (size_t i = parts.size() - std::min<size_t>(parts.size(), kMaxFoldersAbove + 1); i < parts.size(); ++i) {
        run.trainInRun /= parts[i];
    }
    run.trainCopy = run.path / run.trainInRun;
    std::error_code error;
    fs::create_directories(out, error);
    if (error) throw failure("cannot create the output folder " + shown(out) + ": " + error.message());
    struct stat status {};
    if (lstat(run.path.c_str(), &status) != 0) {
        if (errno != ENOENT) throw failure("cannot read " + shown(run.path) + ": " + systemError());
        if (mkdir(run.path.c_str(), 0777) != 0) throw failure("cannot create " + shown(run.path) + ": " + systemError());
        writeMarkHeader(run);
        return run;
    }
    if (!S_ISDIR(status.st_mode)) {
        throw failure(shown(run.path) + " is not a folder (a link or a file); the bench makes its copy of the train "
                      "there: move it away, or give another OUT_FOLDER");
    }
    std::set<std::string> made;
    const bool marked = readMark(run.path, made);
    // Everything in the folder must be on the mark's list; nothing is removed otherwise.
    std::vector<std::string> foreign;
    uint64_t seen = 0;
    for (fs::recursive_directory_iterator it(run.path, error), end; !error && it != end; it.increment(error)) {
        const auto name = relativeName(it->path().lexically_relative(run.path));
        if (name == kRunFolderMark) continue;
        if (!marked || !made.count(name) || ++seen > 2 * kMaxCopiedEntries) {
            foreign.push_back(name);
            if (foreign.size() == 3) break;
        }
    }
    if (error) throw failure("cannot read " + shown(run.path) + ": " + error.message());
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
    for (fs::directory_iterator it(run.path, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != kRunFolderMark) top.push_back(it->path());
    }
    for (const auto& entry : top) {
        // remove_all takes a link away, not what it points to.
        fs::remove_all(entry, error);
        if (error) throw failure("cannot remove " + shown(entry) + ": " + error.message());
    }
    writeMarkHeader(run);
    return run;
}

namespace {

// Makes the folders of `relative` (to the run folder) that are not there yet.
void makeFolders(RunFolder& run, const fs::path& relative) {
    fs::path made;
    for (const auto& part : relative) {
        made /= part;
        struct stat status {};
        if (lstat((run.path / made).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        makeFolder(run, made);
    }
}

}  // namespace

void copyTrainFolder(RunFolder& run) {
    makeFolders(run, run.trainInRun);
    std::vector<fs::path> stack;
    copyFolder(run, run.trainReal, fs::path(), stack);
}

void copyOutsideFiles(RunFolder& run, const std::vector<OutsideFile>& files) {
    for (const auto& file : files) {
        const auto relative = (run.trainInRun / file.relative).lexically_normal();
        if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) continue;
        if (run.made.count(relativeName(relative))) continue;  // named twice
        const auto authorName = run.train / file.relative;
        countEntry(run, authorName);
        makeFolders(run, relative.parent_path());
        copyFile(run, file.source, relative, authorName);
        run.origins[run.path / relative] = authorName;
    }
}

void placeFile(RunFolder& run, const fs::path& source, const fs::path& name) {
    std::error_code error;
    if (!fs::is_regular_file(source, error)) throw failure("no library file " + shown(source) + ": give the path of a file");
    replaceInRun(run, name, source);
    copyFile(run, source, run.trainInRun / name, source);
    run.origins[run.trainCopy / name] = source;
}

void writeRunFile(RunFolder& run, const fs::path& name, const std::string& bytes) {
    replaceInRun(run, name, name);
    addMade(run, run.trainInRun / name);
    const auto target = run.trainCopy / name;
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush()) throw failure("cannot write " + shown(target));
}

void removeRunFile(RunFolder& run, const fs::path& name) { replaceInRun(run, name, name); }

void markRunLeftovers(RunFolder& run) {
    std::error_code error;
    uint64_t seen = 0;
    for (fs::recursive_directory_iterator it(run.path, error), end; !error && it != end && seen < 2 * kMaxCopiedEntries;
         it.increment(error), ++seen) {
        const auto relative = it->path().lexically_relative(run.path);
        if (relativeName(relative) != kRunFolderMark) addMade(run, relative);
    }
}

fs::path authorPath(const RunFolder& run, const fs::path& inRun) {
    if (const auto found = run.origins.find(inRun); found != run.origins.end()) return found->second;
    if (within(inRun, run.trainCopy)) return run.train / inRun.lexically_relative(run.trainCopy);
    return inRun;
}

std::string withAuthorPaths(const RunFolder& run, const std::string& text) {
    std::string result = text;
    const auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size())) {
            result.replace(at, from.size(), to);
        }
    };
    for (const auto& [copy, origin] : run.origins) replaceAll(shown(copy), shown(origin));
    auto trainName = shown(run.train);
    if (!trainName.empty() && trainName.back() != '/') trainName += '/';
    replaceAll(shown(run.trainCopy) + "/", trainName);
    return result;
}

void prepareOutputFile(const fs::path& file) {
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        throw failure("cannot write " + shown(file) + ": " + systemError());
    }
    if (S_ISDIR(status.st_mode)) {
        throw failure("cannot write " + shown(file) + ": it is a folder; move it away, or give another OUT_FOLDER");
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        throw failure("cannot write " + shown(file) + ": it is not a file; move it away, or give another OUT_FOLDER");
    }
    if (unlink(file.c_str()) != 0) throw failure("cannot write " + shown(file) + ": " + systemError());
}

}  // namespace bench
