// A few threads of their own that run the parts of one job at a time: the
// mosaic's sender thread has its picture drawn in bands by them while it
// sends the previous one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WorkerPool
{
public:
    // Starts `workers` threads (at least one), each named `threadName`.
    WorkerPool(int workers, const char* threadName);
    // Lets the parts in progress end, drops the others and joins the
    // threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int workers() const { return int(m_threads.size()); }

    // Has part(0) ... part(parts - 1) run on the threads, each once, in any
    // order and at once; returns at once. The job before must be over
    // (wait()).
    void post(int parts, std::function<void(int)> part);
    // Returns once every part of the posted job has run.
    void wait();

private:
    void work(const std::string& threadName);

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job, or the end
    std::condition_variable m_done; // the last part of a job is over
    std::function<void(int)> m_part;
    int m_parts = 0;   // of the job in progress
    int m_next = 0;    // first part no thread has taken
    int m_pending = 0; // parts taken or to take, not over
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};
