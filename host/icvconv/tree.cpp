// Trees: --in-place replaces each file by its conversion, --output-dir
// writes the conversion into a mirror tree, -r descends into directories.
// Each file is written as -o F F writes one: into a temporary file beside
// its target, renamed over it only once the whole conversion succeeded, so
// that a file that fails, and a run that is interrupted, leave every file
// either as it was or complete.  The run goes on past a file that fails.
#include "parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace icvconv {

namespace {

std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string base_name(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

using FileId = std::pair<dev_t, ino_t>;

// The files under the operands, in order: names sorted in each directory.
struct Walk {
    const Options &o;
    std::vector<Job> jobs;
    std::set<FileId> seen;           // in place, a file reached twice is converted once
    std::vector<FileId> directories; // being walked, to see a loop that -L would follow
    std::set<FileId> mirror;         // the output directory, never walked
    uint64_t failed = 0;
};

void add_file(Walk &w, const std::string &path, const std::string &rel, const struct stat &st) {
    if (w.o.in_place && !w.seen.insert({st.st_dev, st.st_ino}).second) return;
    w.jobs.push_back(
        {path, false, w.o.in_place ? path : join(w.o.output_dir, rel), quoted_name(path)});
}

// The entries of a directory, sorted; our own temporary files left out.
bool entries(Walk &w, const std::string &path, std::vector<std::string> &names) {
    DIR *d = opendir(path.c_str());
    if (d == nullptr) {
        message("cannot read directory %s: %s", quoted_name(path).c_str(), std::strerror(errno));
        ++w.failed;
        return false;
    }
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name.rfind(".icvconv-", 0) != 0) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

void walk_directory(Walk &w, const std::string &path, const std::string &rel,
                    const struct stat &st) {
    const FileId id{st.st_dev, st.st_ino};
    if (w.mirror.count(id) != 0) return;
    if (std::find(w.directories.begin(), w.directories.end(), id) != w.directories.end()) {
        message("%s: a link back to a directory above it; not followed", quoted_name(path).c_str());
        return;
    }
    std::vector<std::string> names;
    if (!entries(w, path, names)) return;
    w.directories.push_back(id);
    for (const std::string &name : names) {
        const std::string child = join(path, name), child_rel = join(rel, name);
        struct stat cs;
        if ((w.o.dereference ? stat(child.c_str(), &cs) : lstat(child.c_str(), &cs)) != 0) {
            message("cannot read %s: %s", quoted_name(child).c_str(), std::strerror(errno));
            ++w.failed;
        } else if (S_ISDIR(cs.st_mode)) {
            walk_directory(w, child, child_rel, cs);
        } else if (S_ISREG(cs.st_mode)) {
            add_file(w, child, child_rel, cs);
        } // links not followed, devices, pipes and sockets are passed over
    }
    w.directories.pop_back();
}

// A directory operand stands for its contents, which a mirror holds at its
// top; a file operand is held there under its own name.
void walk_operand(Walk &w, const char *name) {
    struct stat st;
    if (stat(name, &st) != 0) {
        message("cannot open input file %s: %s", quoted_name(name).c_str(), std::strerror(errno));
        ++w.failed;
    } else if (S_ISDIR(st.st_mode) && !w.o.recursive) {
        message("%s is a directory (-r converts the files under it)", quoted_name(name).c_str());
        ++w.failed;
    } else if (S_ISDIR(st.st_mode)) {
        walk_directory(w, name, "", st);
    } else if (S_ISREG(st.st_mode)) {
        add_file(w, name, base_name(name), st);
    } else {
        message("%s is not a regular file", quoted_name(name).c_str());
        ++w.failed;
    }
}

// Makes the directories above `target` that are missing; `made` is the
// last directory known to exist.
bool make_parents(const std::string &target, std::string &made) {
    const std::string parent = target.substr(0, target.rfind('/') + 1);
    if (parent == made) return true;
    made = parent;
    for (size_t slash = target.find('/', 1); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
        const std::string dir = target.substr(0, slash);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            message("cannot create directory %s: %s", quoted_name(dir).c_str(),
                    std::strerror(errno));
            made.clear();
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// Each input into its own file, counted by what became of it.
class TreeSink : public Sink {
  public:
    explicit TreeSink(const Options &o) : o_(o), report_(o.json_report) {}
    bool begin(const Job &job, size_t, const struct stat &st) override {
        const bool ok = o_.in_place
                            ? output_.open_in_place(job.name.c_str())
                            : make_parents(job.target, made_) && output_.open_new(job.target, st);
        if (ok) writer_.emplace(output_.fd());
        return ok;
    }
    Writer &writer() override { return *writer_; }
    bool wants_identical() const override { return true; }
    bool end(const Job &job, const Outcome &out) override {
        report_.add(job, count(job, out), out);
        writer_.reset();
        return true;
    }
    int finish(uint64_t walk_failed);

  private:
    const char *count(const Job &job, const Outcome &out);
    const char *written(const Job &job, const Outcome &out);

    const Options &o_;
    JsonReport report_;
    Output output_;
    std::optional<Writer> writer_;
    std::string made_; // the directory of the last file written
    uint64_t converted_ = 0, unchanged_ = 0, failed_ = 0, binary_ = 0;
};

// What became of one input, counted; its status word for the report.
const char *TreeSink::count(const Job &job, const Outcome &out) {
    if (out.kind == Outcome::binary) {
        ++binary_;
        return "binary";
    }
    if (out.kind == Outcome::unreadable || !out.began) {
        ++failed_;
        return out.kind == Outcome::unreadable ? "unreadable" : "failed";
    }
    return written(job, out);
}

// A text that is the file's own bytes leaves the file alone in place.
const char *TreeSink::written(const Job &job, const Outcome &out) {
    const bool flushed = writer_->flush();
    if (!flushed)
        message("write error on %s: %s", quoted_name(job.target).c_str(),
                std::strerror(writer_->error()));
    if (!flushed || out.status != Status::ok) {
        output_.discard();
        ++failed_;
        return "failed";
    }
    if (out.identical && o_.in_place) {
        output_.discard();
        ++unchanged_;
        return "unchanged";
    }
    if (!output_.commit()) {
        ++failed_;
        return "failed";
    }
    ++(out.identical ? unchanged_ : converted_);
    return out.identical ? "unchanged" : "converted";
}

int TreeSink::finish(uint64_t walk_failed) {
    failed_ += walk_failed;
    const bool reported = report_.flush();
    const uint64_t files = converted_ + unchanged_ + failed_ + binary_;
    if (!o_.silent)
        message("%llu %s: %llu converted, %llu unchanged, %llu failed, %llu skipped as binary",
                static_cast<unsigned long long>(files), files == 1 ? "file" : "files",
                static_cast<unsigned long long>(converted_),
                static_cast<unsigned long long>(unchanged_),
                static_cast<unsigned long long>(failed_), static_cast<unsigned long long>(binary_));
    return failed_ == 0 && reported ? exit_ok : exit_failure;
}

} // namespace

int convert_tree(const Options &o, const StandardDescriptors &closed, icv_handle *h) {
    Walk w{o, {}, {}, {}, {}, 0};
    if (o.output_dir != nullptr) {
        struct stat st;
        if (mkdir(o.output_dir, 0777) != 0 && errno != EEXIST) {
            message("cannot create directory %s: %s", quoted_name(o.output_dir).c_str(),
                    std::strerror(errno));
            return exit_failure;
        }
        if (stat(o.output_dir, &st) == 0) w.mirror.insert({st.st_dev, st.st_ino});
    }
    for (const char *f : o.files)
        walk_operand(w, f);
    TreeSink sink(o);
    const bool progress = !o.silent && !o.no_progress && isatty(STDERR_FILENO);
    const bool ran = run_pipeline(o, closed, h, w.jobs, sink, progress);
    const int status = sink.finish(w.failed);
    return ran ? status : exit_failure;
}

} // namespace icvconv
