// Shared memory regions for raw answers: reused while free, one per answer
// in flight, grown only when an answer does not fit, wiped on release; the
// descriptor the web process gets can neither write nor resize the region.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/app/answer_regions.h"

using namespace brindal;

namespace {

std::string read_through(int fd, std::size_t size) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return "<unmappable>";
    std::string s(static_cast<const char*>(map), size);
    munmap(map, size);
    return s;
}

}  // namespace

TEST(AnswerRegions, FreeRegionsAreReusedAndBusyOnesAreNot) {
    AnswerRegions regions;
    const std::string wav(931'656, 'w');
    auto a = fill_region(regions, wav);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->region->capacity, std::size_t{1} << 20);
    EXPECT_EQ(read_through(a->region->page_fd, wav.size()), wav);

    // A second answer while the first is in flight gets its own region.
    auto b = fill_region(regions, "second");
    ASSERT_TRUE(b);
    EXPECT_NE(b->slot, a->slot);
    EXPECT_NE(b->region->number, a->region->number);
    EXPECT_EQ(read_through(a->region->page_fd, wav.size()), wav) << "the first answer is untouched";

    // Released, a region is wiped and the next answer takes it again.
    const std::uint64_t first_number = a->region->number;
    release_region(regions, a->slot, wav.size());
    EXPECT_EQ(read_through(a->region->page_fd, wav.size()), std::string(wav.size(), '\0'));
    auto c = fill_region(regions, "third answer");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->slot, a->slot);
    EXPECT_EQ(c->region->number, first_number);
    EXPECT_EQ(read_through(c->region->page_fd, 12), "third answer");
    EXPECT_EQ(regions.slots.size(), 2u);
}

TEST(AnswerRegions, ALongerAnswerReplacesAFreeRegionWithALargerOne) {
    AnswerRegions regions;
    auto small = fill_region(regions, std::string(1000, 's'));
    ASSERT_TRUE(small);
    const std::uint64_t old_number = small->region->number;
    release_region(regions, small->slot, 1000);
    const std::string long_wav(2'646'044, 'l');
    auto big = fill_region(regions, long_wav);
    ASSERT_TRUE(big);
    EXPECT_EQ(regions.slots.size(), 1u);
    EXPECT_NE(big->region->number, old_number);
    EXPECT_EQ(big->region->capacity, std::size_t{4} << 20);
    EXPECT_EQ(read_through(big->region->page_fd, long_wav.size()), long_wav);
}

TEST(AnswerRegions, ThePagesDescriptorIsReadOnlyAndTheSizeIsSealed) {
    AnswerRegions regions;
    auto r = fill_region(regions, "bytes");
    ASSERT_TRUE(r);
    const int fd = r->region->page_fd;
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(write(fd, "x", 1), -1);
    // Not even the writable descriptor can shrink it under this process's mapping.
    EXPECT_NE(ftruncate(r->region->fd, 0), 0);
    EXPECT_NE(ftruncate(r->region->fd, 8 << 20), 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), r->region->capacity);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "no descriptor leaks into child processes";
}

TEST(AnswerRegions, CapacitiesArePowersOfTwoFromOneMebibyte) {
    const std::size_t MiB = std::size_t{1} << 20;
    for (auto [size, capacity] : {std::pair{std::size_t{0}, MiB}, {44, MiB}, {MiB, MiB}, {MiB + 1, 2 * MiB},
                                  {2'646'044, 4 * MiB}, {33 * MiB, 64 * MiB}})
        EXPECT_EQ(region_capacity(size), capacity) << size;
}
