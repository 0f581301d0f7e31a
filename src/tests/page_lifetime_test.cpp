#include <gtest/gtest.h>

#include "page_lifetime.hpp"

using pelmox::host::PageLifetime;

TEST(PageLifetime, TellsOnceForEachPageThatIsGone) {
    PageLifetime pages;
    int gone = 0;
    pages.on_page_gone([&] { ++gone; });

    pages.page_ended();  // before any page: nothing is gone
    pages.page_committed();  // the first load replaces nothing
    EXPECT_EQ(gone, 0);
    pages.page_committed();  // a reload
    EXPECT_EQ(gone, 1);
    pages.page_ended();  // the web process ended
    pages.page_ended();  // then the window closed: nothing more is gone
    EXPECT_EQ(gone, 2);
    pages.page_committed();  // a new page after a crash
    pages.page_ended();
    EXPECT_EQ(gone, 3);
}
