/*
 * Runs the context build on a thread of its own with a chosen stack size, joins it and returns the
 * built context. A job on the caller's stack carries the builder in and the result out. The caller
 * reads the result only after the join. An empty result means the build threw.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "panic.hpp"

namespace pelmox::host {

namespace {

struct ContextJob {
    std::function<AppContext()> build;
    std::optional<AppContext> context;
};

void* run_context_job(void* argument) {
    auto& job = *static_cast<ContextJob*>(argument);
    pthread_setname_np(pthread_self(), "context-build");
    // An exception is reported, not rethrown, and leaves job.context empty; the caller sees that
    // after the join and exits.
    try {
        job.context.emplace(job.build());
    } catch (const std::exception& error) {
        report_panic(error.what());
    } catch (...) {
        report_panic("unknown failure");
    }
    return nullptr;
}

std::string system_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

AppContext build_on_context_thread(std::function<AppContext()> build, std::size_t stack_size) {
    ContextJob job{.build = std::move(build), .context = std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A stack size the system refuses skips creating the thread and takes the same panic as a
    // failed create.
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, run_context_job, &job);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        panic("unable to create thread with 8MiB stack: " + system_error(error));
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        exit_with_failure("the generated context panicked during creation");
    }
    return std::move(*job.context);
}

}  // namespace pelmox::host
