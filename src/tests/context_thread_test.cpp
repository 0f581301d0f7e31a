/*
 * Checks build_on_context_thread. It runs the given builder on another thread named context-build
 * with an 8 MiB stack and returns the builder's context. When the builder throws or the thread
 * cannot be created, it ends the process with exit code 101 and a panic-style message on stderr.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <stdexcept>
#include <string>

#include "context_thread.hpp"
#include "embedded_sets.hpp"

using namespace pelmox::host;

namespace {

AppContext real_context() {
    return build_context({.frontend = embedded::frontend_files(), .icons = embedded::icon_files()}, {});
}

}  // namespace

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::string name;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    const AppContext context = build_on_context_thread([&] {
        pthread_attr_t attributes;
        // pthread_getattr_np and pthread_getname_np are GNU extensions. The 16-byte buffer fits
        // Linux's longest thread name plus its terminator.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        std::array<char, 16> buffer{};
        pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
        name = buffer.data();
        other_thread = !pthread_equal(caller, pthread_self());
        return real_context();
    });
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, "context-build");
    EXPECT_NE(context.frontend.find("/index.html"), nullptr);
}

TEST(ContextThreadDeathTest, AFailingBuildEndsTheProcessWithCode101) {
    // The threadsafe style re-executes the test binary for the death check, because the call under
    // test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_on_context_thread([]() -> AppContext { throw std::invalid_argument("invalid version: 0.8"); }),
                testing::ExitedWithCode(101),
                "thread 'context-build' panicked at .*\ninvalid version: 0.8\n"
                "the generated context panicked during creation\n");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedEndsTheProcessWithCode101) {
    // The second argument asks for a stack of 1 << 46 bytes. The expected message still names 8MiB
    // and carries the OS error number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No machine can map a 64 TiB stack.
    EXPECT_EXIT(build_on_context_thread(real_context, std::size_t{1} << 46), testing::ExitedWithCode(101),
                "panicked at src/lib/context_thread.cpp:[0-9]+:\n"
                "unable to create thread with 8MiB stack: .* \\(os error [0-9]+\\)\n");
}
