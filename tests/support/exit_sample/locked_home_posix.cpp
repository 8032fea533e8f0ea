// A case whose isolated home holds a file that nobody may remove (the
// file system's immutable flag), so that the home outlives the run. Ignored,
// so that only runs that ask for it (`--ignored --exact leaves_locked_home`)
// see it; it passes either way and says on its output when the file system
// has no such flag.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(leaves_locked_home, vesk_test::ignored("run by the home-removal tests")) {
    const auto home = vesk_test::check(vesk_test::temp_dir::create());
    const std::string file = home.path() + "/locked";
    vesk_test::check(vesk_test::write_file(file, "held"));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    VESK_CHECK(fd >= 0);
    int flags = 0;
    const bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!locked) {
        std::cout << "no immutable flag here\n";
    }
}
