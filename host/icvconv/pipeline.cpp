// The pipeline of a parallel run.  Worker threads convert pieces, each on a
// handle of its own, into memory, keeping their messages; the calling thread
// makes the pieces and writes them in order.  A piece that starts its input
// is exact as it stands: its text, its messages, its counts.  A later one is
// exact in its text and counts, and its line and column carry on from the
// pieces before it; only its messages (an error, a --check line) name a line
// and column that it could not know, so such a piece is converted again in
// its turn, from the position reached, as the serial run converts it.  In
// stop mode that happens once, at the first error, and nothing after it is
// written.  Pieces of at most N + 2 times the piece size are in flight (and
// at most 256 pieces), which bounds the memory; small inputs go many at a
// time, so that the workers run ahead of the writing.
#include "parallel.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace icvconv {

namespace {

// Whether the piece's text is the very bytes it was made from.
bool same_as_input(const Piece &p) {
    if (p.out.size() != p.range.end - p.range.begin) return false;
    char block[64 * 1024];
    for (size_t done = 0; done < p.out.size();) {
        const size_t want = std::min(sizeof block, p.out.size() - done);
        const ssize_t n = pread(p.input->fd, block, want,
                                static_cast<off_t>(p.range.origin + p.range.begin + done));
        if (n <= 0 || std::memcmp(block, p.out.data() + done, static_cast<size_t>(n)) != 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Memory running out in a worker is said by the writing thread in the
// piece's turn, as the serial run would say it there.
void convert_piece(const Options &o, icv_handle *h, const Job &job, Piece &p, bool identical) {
    try {
        MessageCapture quiet(&p.messages, true);
        Writer w(&p.out);
        Converter c(o, h, w);
        const int fd = p.input->fd;
        p.status = p.kind == Piece::whole ? c.convert_fd(fd, job.label.c_str())
                                          : c.convert_range(fd, p.range, job.label.c_str(), {}, {});
        w.flush();
        p.illegal = c.illegal_count();
        p.non_id = c.non_identical_count();
        p.first_non_id = c.first_non_identical();
        p.pos = c.position();
        p.in_pos = c.input_position();
        p.stop = c.first_stop();
        p.identical = identical && p.status == Status::ok && p.messages.empty() && same_as_input(p);
    } catch (const std::bad_alloc &) {
        p.out_of_memory = true;
    }
}

// The worker threads and the pieces waiting for them.  A thread, with a
// handle of its own, is started only when a piece finds none idle, so that
// a run of one small input costs one thread.
class Pool {
  public:
    Pool(const Options &o, icv_handle *fallback, const std::vector<Job> &jobs, bool identical)
        : o_(o), fallback_(fallback), jobs_(jobs), identical_(identical),
          most_(std::max(1u, o.jobs)) {
        handles_.reserve(most_);
        threads_.reserve(most_);
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        for (icv_handle *h : handles_)
            icv_close(h);
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    void submit(Piece *p) {
        bool start = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            queue_.push_back(p);
            start = idle_ < queue_.size() && threads_.size() < most_;
        }
        if (start) start_thread();
        ready_.notify_one();
    }
    // With no thread at all, the calling thread converts the pieces.
    // The text of a piece written: its memory, already mapped, serves
    // another piece.
    void give_back(std::string &&out) {
        out.clear();
        std::lock_guard<std::mutex> lock(m_);
        if (spare_.size() < most_ + 2) spare_.push_back(std::move(out));
    }

    void wait(Piece &p) {
        if (threads_.empty()) {
            queue_.clear();
            convert_piece(o_, fallback_, jobs_[p.job], p, identical_);
            return;
        }
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [&] { return p.done; });
    }

  private:
    // A handle or a thread that cannot be had leaves fewer threads.  The
    // threads take no signal sent to the process, which then goes to the
    // calling thread: the only one that makes temporary files, so none is
    // made while a signal removes one.
    void start_thread() {
        icv_handle *h = open_handle(o_);
        if (h == nullptr) {
            most_ = threads_.size();
            return;
        }
        sigset_t all, before;
        sigfillset(&all);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&all, sig);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        bool started = false;
        try {
            threads_.emplace_back([this, h] { work(h); });
            started = true;
        } catch (const std::exception &) {
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (started) {
            handles_.push_back(h); // room reserved: cannot throw
        } else {
            icv_close(h);
            most_ = threads_.size();
        }
    }
    void work(icv_handle *h) {
        std::unique_lock<std::mutex> lock(m_);
        while (true) {
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            Piece *p = queue_.front();
            queue_.pop_front();
            if (!spare_.empty()) {
                p->out = std::move(spare_.back());
                spare_.pop_back();
            }
            lock.unlock();
            convert_piece(o_, h, jobs_[p->job], *p, identical_);
            lock.lock();
            p->done = true;
            done_.notify_all();
        }
    }

    const Options &o_;
    icv_handle *fallback_; // the calling thread's
    const std::vector<Job> &jobs_;
    bool identical_;
    size_t most_;
    std::vector<icv_handle *> handles_; // of the threads, which the calling thread starts
    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable ready_, done_;
    std::deque<Piece *> queue_;
    std::vector<std::string> spare_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// Inputs in flight hold a descriptor each.
constexpr size_t most_pieces = 256;

} // namespace

bool run_pipeline(const Options &o, const StandardDescriptors &closed, icv_handle *h,
                  const std::vector<Job> &jobs, Sink &sink, bool progress) {
    const bool tree = o.in_place || o.output_dir != nullptr;
    Planner planner(o, closed, cut_rule(o, h), jobs, tree && !o.binary && nul_free_source(h));
    std::deque<std::unique_ptr<Piece>> window; // outlives the pool, which joins its threads
    Pool pool(o, h, jobs, sink.wants_identical());
    Merger merger(o, closed, h, jobs, sink, progress);
    const uint64_t most_bytes = (std::max(1u, o.jobs) + 2ull) * o.piece_size;
    uint64_t bytes = 0; // of the pieces in flight that workers convert into memory
    for (bool more = true;;) {
        while (more && window.size() < most_pieces && (window.empty() || bytes < most_bytes)) {
            std::unique_ptr<Piece> p = planner.next();
            more = p != nullptr;
            if (!more) break;
            if (p->kind == Piece::part || p->kind == Piece::whole) {
                pool.submit(p.get());
                bytes += p->range.end - p->range.begin;
            }
            window.push_back(std::move(p));
        }
        if (window.empty()) break;
        Piece &p = *window.front();
        if (p.kind == Piece::part || p.kind == Piece::whole) {
            pool.wait(p);
            bytes -= p.range.end - p.range.begin;
        }
        const bool go = merger.take(p);
        pool.give_back(std::move(p.out));
        window.pop_front();
        if (!go) break;
    }
    return true;
}

} // namespace icvconv
