#include "app/wave_pool.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include "audio/output_path.h"
#include "io/console.h"

namespace {

// At most this many threads: at 8 the walk's own thread is busy for nearly the whole run on the
// bench archive, so that more workers would wait for it.
constexpr int kMostThreads = 8;
// Files taken and not yet done in order, at most: this bounds the open files and the memory.
constexpr size_t kMostPendingFiles = 64;
// Held output, at most, before the walk waits for the files before it.
constexpr size_t kMostHeldBytes = 1 << 20;

// Where a job is.
enum JobState {
    kJobQueued,   // its file is created and open, no thread has it yet
    kJobRunning,  // a thread writes it
    kJobWritten,  // whole and closed
    kJobFailed,   // a write fell short: closed and removed
};

// One file on its way.
struct WaveJob {
    WaveFileFacts facts;
    char* sound_name;     // for the message should the file fail
    FILE* out;            // open from creation until the writer closes it
    uint32_t sound_index;
    uint64_t begin_mark;  // where the sound's output begins
    uint64_t taken_mark;  // where it stood when the file was taken
    JobState state;
    bool failed;          // a write or the close fell short
    int error;            // errno of the failed write, or 0
};

}  // namespace

struct WavePool {
    const char* archive_path;
    int32_t archive_size;
    int workers_wanted;
    std::vector<std::thread> workers;
    bool started;
    std::mutex lock;
    std::condition_variable work_ready;  // a job queued, or the workers are to stop
    std::condition_variable job_done;    // a job written or failed
    std::deque<WaveJob*> jobs;           // every job not yet done in order, oldest first
    std::vector<WaveJob*> done;          // jobs done in order whose sound's output is not yet out
    size_t first_queued;                 // index in jobs of the first job still queued
    bool stopping;
    // The walk's side: only the walk's thread uses these.
    WindowedReader* walk_reader;  // the walk's own, for the files it writes itself
    bool holding;
    bool pipe_watched;            // SIGPIPE ignored by the pool, see watch_pipe
    uint32_t current_sound;
    uint64_t current_begin;
    int outcome;
    uint32_t rewind_sound;
    int16_t* walk_block;
};

namespace {

// A failure that writing the files one at a time may not meet: the disk was full, perhaps of
// the files written after this one.
bool failed_for_space(int error)
{
#if defined(EDQUOT)
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}

// Writes the job's file through reader from block, closes it, and removes it when a write failed.
void write_job(WaveJob* job, WindowedReader* reader, int16_t* block)
{
    WaveFile wave;
    wave_file_start(&wave, job->facts.header, job->facts.first_frame, job->facts.sample_count,
                    job->facts.coefficients);
    errno = 0;
    const bool written = write_wave_blocks(job->out, &wave, block, kWaveOutputBlockValues, reader);
    int error = written ? 0 : errno;
    const bool closed = std::fclose(job->out) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    job->out = nullptr;
    job->failed = !written || !closed;
    job->error = job->failed ? error : 0;
    if (job->failed) {
        std::remove(job->facts.path);
    }
}

// Frees a job that is done with.
void free_job(WaveJob* job)
{
    release_wave_file_facts(&job->facts);
    std::free(job->sound_name);
    delete job;
}

// One worker: takes the oldest queued job, writes it, and so on until the pool stops.
void work(WavePool* pool)
{
    WindowedReader* reader = reader_open(pool->archive_path);
    int16_t* block = new (std::nothrow) int16_t[kWaveOutputBlockValues];
    // A worker that cannot read the archive as the walk does leaves the jobs to the others.
    const bool able = reader != nullptr && block != nullptr && reader_size(reader) == pool->archive_size;
    std::unique_lock<std::mutex> guard(pool->lock);
    while (able) {
        pool->work_ready.wait(guard, [pool] { return pool->stopping || pool->first_queued < pool->jobs.size(); });
        if (pool->stopping) {
            break;
        }
        WaveJob* job = pool->jobs[pool->first_queued++];
        job->state = kJobRunning;
        guard.unlock();
        write_job(job, reader, block);
        guard.lock();
        job->state = job->failed ? kJobFailed : kJobWritten;
        pool->job_done.notify_all();
    }
    guard.unlock();
    delete[] block;
    if (reader != nullptr) {
        reader_close(reader);
    }
}

// A run whose standard output is a pipe that its reader has closed is ended by SIGPIPE at the
// first write to it. With files written ahead of the report, the pool ignores the signal while
// it holds output back, and ends the run itself where the signal would have: see die_of_pipe.
// Where the signal is ignored or blocked already, writes to such a pipe fail as before.
void watch_pipe(WavePool* pool)
{
#if !defined(_WIN32)
    struct sigaction current;
    sigset_t blocked;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGPIPE) == 0) {
        signal(SIGPIPE, SIG_IGN);
        pool->pipe_watched = true;
        console_watch_pipe(true);
    }
#else
    (void)pool;
#endif
}

// Gives SIGPIPE back its default once nothing is held back any more.
void unwatch_pipe(WavePool* pool)
{
#if !defined(_WIN32)
    if (pool->pipe_watched) {
        console_watch_pipe(false);
        signal(SIGPIPE, SIG_DFL);
        pool->pipe_watched = false;
    }
#else
    (void)pool;
#endif
}

// Starts the workers on the first file. A thread that cannot be started is done without: the
// walk writes what the others leave.
void start_workers(WavePool* pool)
{
    watch_pipe(pool);
    pool->started = true;
    for (int i = 0; i < pool->workers_wanted; ++i) {
        // std::thread tells of a thread it cannot start only by throwing.
        try {
            pool->workers.emplace_back(work, pool);
        } catch (...) {
            break;
        }
    }
}

// Tells the workers to stop and waits for them; the jobs they were writing are done by then.
void stop_workers(WavePool* pool)
{
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->stopping = true;
    }
    pool->work_ready.notify_all();
    for (std::thread& worker : pool->workers) {
        worker.join();
    }
    pool->workers.clear();
}

// Undoes a job: its file removed (a queued one's closed first) and the directories its sound made.
void undo_job(WaveJob* job)
{
    if (job->out != nullptr) {
        std::fclose(job->out);
        job->out = nullptr;
    }
    std::remove(job->facts.path);
    remove_wave_directories(&job->facts);
    free_job(job);
}

// Frees the jobs done in order whose sounds' output is out: all that were taken before mark.
void forget_done(WavePool* pool, uint64_t mark)
{
    size_t out = 0;
    while (out < pool->done.size() && pool->done[out]->taken_mark <= mark) {
        free_job(pool->done[out]);
        ++out;
    }
    pool->done.erase(pool->done.begin(), pool->done.begin() + static_cast<std::ptrdiff_t>(out));
}

// The held output broke a pipe at position at: the run ends by SIGPIPE there, as it would have
// with the files written in order. What came after that point is undone first: every job not
// yet done in order, and those done whose sound's output had not all been printed before it.
void die_of_pipe(WavePool* pool, uint64_t at)
{
    stop_workers(pool);
    while (!pool->jobs.empty()) {
        undo_job(pool->jobs.back());
        pool->jobs.pop_back();
    }
    while (!pool->done.empty() && pool->done.back()->taken_mark > at) {
        undo_job(pool->done.back());
        pool->done.pop_back();
    }
    unwatch_pipe(pool);
#if !defined(_WIN32)
    raise(SIGPIPE);
#endif
}

// Lets out the held output before mark (every bit of it when release), and ends the run as
// SIGPIPE would if that broke a pipe. The jobs done in order whose sounds' output is then out
// are forgotten, unless kept for the caller to forget; a job done while its sound's lines are
// still held (its file was quick) stays, to be undone should those lines meet a broken pipe.
void let_go(WavePool* pool, uint64_t mark, bool release = false, bool keep_done = false)
{
    if (release) {
        mark = console_mark();
        console_release();
    } else {
        console_let_go(mark);
    }
    uint64_t at = 0;
    if (console_pipe_broken(&at)) {
        die_of_pipe(pool, at);
    }
    if (!keep_done) {
        forget_done(pool, mark);
    }
}

// Lets out the output before the oldest job not yet done in order, or before the sound being
// visited when there is none.
void let_out(WavePool* pool)
{
    uint64_t mark = pool->current_begin;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        if (!pool->jobs.empty()) {
            mark = pool->jobs.front()->begin_mark;
        }
    }
    let_go(pool, mark);
}

// Takes the jobs done in order off the front; the oldest job left, or null.
WaveJob* drop_written(WavePool* pool)
{
    std::lock_guard<std::mutex> guard(pool->lock);
    while (!pool->jobs.empty() && pool->jobs.front()->state == kJobWritten) {
        pool->done.push_back(pool->jobs.front());
        pool->jobs.pop_front();
        --pool->first_queued;
    }
    return pool->jobs.empty() ? nullptr : pool->jobs.front();
}

// Undoes every job from the one at index from on, last first: their files removed (a queued
// one's closed first) and the directories their sounds made. The workers have stopped.
void undo_jobs_from(WavePool* pool, size_t from)
{
    while (pool->jobs.size() > from) {
        undo_job(pool->jobs.back());
        pool->jobs.pop_back();
    }
    pool->first_queued = pool->jobs.size();
}

// Goes back to sound index, whose output begins at mark: all jobs undone, the output from mark
// on dropped, the rest let out, and from here on one file at a time.
int rewind_to(WavePool* pool, uint32_t index, uint64_t mark)
{
    stop_workers(pool);
    undo_jobs_from(pool, 0);
    console_drop(mark);
    let_go(pool, 0, true);
    unwatch_pipe(pool);
    pool->rewind_sound = index;
    pool->outcome = kPoolRewind;
    return pool->outcome;
}

// The oldest job failed: either the disk may have been full of the files after it, and the walk
// goes back to it, or the write failed for itself, and the run ends there as it would have.
int settle_failure(WavePool* pool, WaveJob* failed)
{
    if (failed_for_space(failed->error)) {
        return rewind_to(pool, failed->sound_index, failed->begin_mark);
    }
    stop_workers(pool);
    undo_jobs_from(pool, 1);
    console_drop(failed->taken_mark);
    pool->jobs.pop_front();
    pool->done.push_back(failed);
    let_go(pool, 0, true, true);
    unwatch_pipe(pool);
    console_error("error writing %s\n", failed->facts.path);
    console_error("dump of %s failed\n", failed->sound_name);
    forget_done(pool, console_mark());
    // Its file was removed when the write failed; its directories stay, as they would have.
    pool->first_queued = 0;
    pool->outcome = kPoolStopped;
    return pool->outcome;
}

// Drops the jobs done in order and lets their output out; the outcome of the oldest job if it failed.
int advance(WavePool* pool)
{
    WaveJob* oldest = drop_written(pool);
    bool failed = false;
    if (oldest != nullptr) {
        std::lock_guard<std::mutex> guard(pool->lock);
        failed = oldest->state == kJobFailed;
    }
    if (failed) {
        return settle_failure(pool, oldest);
    }
    let_out(pool);
    if (console_hold_lost()) {
        // Output that could not be held is gone: everything from the first sound not yet let out
        // is done again, one file at a time.
        const uint32_t index = oldest != nullptr ? oldest->sound_index : pool->current_sound;
        const uint64_t mark = oldest != nullptr ? oldest->begin_mark : pool->current_begin;
        return rewind_to(pool, index, mark);
    }
    return kPoolGoOn;
}

// Runs the oldest queued job on the walk's thread; false when none is queued.
bool help(WavePool* pool)
{
    WaveJob* job = nullptr;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        if (pool->first_queued >= pool->jobs.size()) {
            return false;
        }
        job = pool->jobs[pool->first_queued++];
        job->state = kJobRunning;
    }
    write_job(job, pool->walk_reader, pool->walk_block);
    std::lock_guard<std::mutex> guard(pool->lock);
    job->state = job->failed ? kJobFailed : kJobWritten;
    return true;
}

// Waits until the oldest job is written or failed, writing queued jobs meanwhile.
void wait_for_oldest(WavePool* pool)
{
    while (true) {
        {
            std::lock_guard<std::mutex> guard(pool->lock);
            if (pool->jobs.empty() || pool->jobs.front()->state == kJobWritten ||
                pool->jobs.front()->state == kJobFailed) {
                return;
            }
        }
        if (!help(pool)) {
            std::unique_lock<std::mutex> guard(pool->lock);
            pool->job_done.wait(guard, [pool] {
                return pool->jobs.empty() || pool->jobs.front()->state == kJobWritten ||
                       pool->jobs.front()->state == kJobFailed;
            });
            return;
        }
    }
}

// Settles every job, the walk writing queued ones itself meanwhile.
int settle_all(WavePool* pool)
{
    while (pool->outcome == kPoolGoOn) {
        const int outcome = advance(pool);
        if (outcome != kPoolGoOn) {
            return outcome;
        }
        bool empty = false;
        {
            std::lock_guard<std::mutex> guard(pool->lock);
            empty = pool->jobs.empty();
        }
        if (empty) {
            return kPoolGoOn;
        }
        wait_for_oldest(pool);
    }
    return pool->outcome;
}

}  // namespace

int wave_pool_threads()
{
#if defined(__EMSCRIPTEN__)
    // The web build has no threads: its walker hands the files to the page's makers.
    int threads = 1;
#else
    int threads = static_cast<int>(std::thread::hardware_concurrency());
#endif
#if defined(__linux__)
    // A process held to fewer cores (taskset, a container's share) gets no more threads than that.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int usable = CPU_COUNT(&allowed);
        threads = usable < threads ? usable : threads;
    }
#endif
    if (threads < 1) {
        threads = 1;
    }
    return threads < kMostThreads ? threads : kMostThreads;
}

WavePool* wave_pool_create(WindowedReader* reader, const char* archive_path, int threads)
{
    WavePool* pool = new (std::nothrow) WavePool();
    if (pool == nullptr) {
        return nullptr;
    }
    pool->walk_block = new (std::nothrow) int16_t[kWaveOutputBlockValues];
    if (pool->walk_block == nullptr) {
        delete pool;
        return nullptr;
    }
    pool->archive_path = archive_path;
    pool->archive_size = reader_size(reader);
    pool->walk_reader = reader;
    pool->holding = false;
    pool->pipe_watched = false;
    pool->workers_wanted = threads - 1;
    pool->started = false;
    pool->first_queued = 0;
    pool->stopping = false;
    pool->current_sound = 0;
    pool->current_begin = 0;
    pool->outcome = kPoolGoOn;
    pool->rewind_sound = 0;
    return pool;
}

void wave_pool_destroy(WavePool* pool)
{
    if (pool == nullptr) {
        return;
    }
    stop_workers(pool);
    undo_jobs_from(pool, 0);
    forget_done(pool, UINT64_MAX);
    unwatch_pipe(pool);
    delete[] pool->walk_block;
    delete pool;
}

void wave_pool_sound_begins(WavePool* pool, uint32_t index)
{
    if (!pool->holding) {
        console_hold();
        pool->holding = true;
    }
    pool->current_sound = index;
    pool->current_begin = console_mark();
}

int wave_pool_take(WavePool* pool, WaveFileFacts* facts, const char* sound_name)
{
    // A file made new under its name cannot be seen by any sound before it is whole. Any other
    // (a file of the name there already, from before or from an earlier sound; a directory in
    // the way) is written here once every file before it is done, as it would have been.
    FILE* out = pool->outcome == kPoolGoOn ? create_new_file(facts->path) : nullptr;
    char* name = out != nullptr ? static_cast<char*>(std::malloc(std::strlen(sound_name) + 1)) : nullptr;
    WaveJob* job = name != nullptr ? new (std::nothrow) WaveJob() : nullptr;
    if (job == nullptr) {
        if (out != nullptr) {
            std::fclose(out);
            std::remove(facts->path);
        }
        std::free(name);
        const int outcome = settle_all(pool);
        if (outcome != kPoolGoOn) {
            // An earlier file failed: this sound's directories go with everything after it.
            remove_wave_directories(facts);
            release_wave_file_facts(facts);
            return outcome;
        }
        // The sound's own lines go out first: a broken pipe among them ends the run before its file.
        let_go(pool, console_mark());
        const int result = write_wave_file(facts, pool->walk_reader);
        release_wave_file_facts(facts);
        return result;
    }
    // Only whole blocks are written, so a buffer of the stream's own would just copy them.
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::memcpy(name, sound_name, std::strlen(sound_name) + 1);
    job->facts = *facts;
    facts->path = nullptr;
    job->sound_name = name;
    job->out = out;
    job->sound_index = pool->current_sound;
    job->begin_mark = pool->current_begin;
    job->taken_mark = console_mark();
    job->state = kJobQueued;
    job->failed = false;
    job->error = 0;
    if (!pool->started) {
        start_workers(pool);
    }
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->jobs.push_back(job);
    }
    pool->work_ready.notify_one();
    // With too many files or too much output on its way, the walk waits for the oldest file,
    // writing queued ones itself meanwhile.
    while (true) {
        const int outcome = advance(pool);
        if (outcome != kPoolGoOn) {
            return outcome;
        }
        size_t pending = 0;
        {
            std::lock_guard<std::mutex> guard(pool->lock);
            pending = pool->jobs.size();
        }
        if (pending < kMostPendingFiles && console_held_bytes() < kMostHeldBytes) {
            return kPoolGoOn;
        }
        wait_for_oldest(pool);
    }
}

int wave_pool_poll(WavePool* pool)
{
    if (pool->outcome != kPoolGoOn) {
        return pool->outcome;
    }
    const int outcome = advance(pool);
    if (outcome == kPoolGoOn && console_held_bytes() >= kMostHeldBytes) {
        return wave_pool_settle(pool);
    }
    return outcome;
}

int wave_pool_settle(WavePool* pool)
{
    return settle_all(pool);
}

void wave_pool_finish(WavePool* pool)
{
    let_go(pool, 0, true);
    unwatch_pipe(pool);
}

uint32_t wave_pool_rewind_sound(const WavePool* pool)
{
    return pool->rewind_sound;
}
