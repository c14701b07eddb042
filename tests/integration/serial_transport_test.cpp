// Receipt jobs to a serial port, against pseudo-terminal pairs: the port the till opens and the
// printer's end that the test reads.

#include "printing/serial_transport.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <future>
#include <numeric>

#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "support/pty_pair.h"
#include "unit/support/test_env.h"

namespace {

using test_support::PtyPair;
using test_support::TempDir;

std::vector<std::uint8_t> every_byte_value(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

// Runs a program and gives its exit code.
int run(std::vector<std::string> argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SerialTransport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pair.started()) << "socat did not start"; }
  TempDir folder;
  PtyPair pair{folder.path()};
};

TEST_F(SerialTransport, BytesArriveUnchanged) {
  const auto job = every_byte_value(64 * 1024);
  auto reading = std::async(std::launch::async, [&] { return pair.read(job.size()); });
  auto printed = printing::serial_print(pair.port(), job);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(reading.get(), job);
}

TEST_F(SerialTransport, PortIsSetTo9600RawWithoutFlowControl) {
  // Start from settings that are wrong in every respect the printer cares about.
  {
    const int fd = ::open(pair.port().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios wrong{};
    ASSERT_EQ(::tcgetattr(fd, &wrong), 0);
    ::cfsetospeed(&wrong, B38400);
    ::cfsetispeed(&wrong, B38400);
    wrong.c_cflag = (wrong.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    wrong.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP;
    wrong.c_oflag |= OPOST | ONLCR;
    wrong.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &wrong), 0);
    ::close(fd);
  }
  const std::vector<std::uint8_t> job = {'\n', 0x1B, '@', 0x13, 0x11, 0xFF};
  auto reading = std::async(std::launch::async, [&] { return pair.read(job.size()); });
  auto printed = printing::serial_print(pair.port(), job);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(reading.get(), job);  // no CR added, no XON/XOFF taken, no bit stripped

  const int fd = ::open(pair.port().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios set{};
  ASSERT_EQ(::tcgetattr(fd, &set), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&set), speed_t(B9600));
  EXPECT_EQ(::cfgetispeed(&set), speed_t(B9600));
  EXPECT_EQ(set.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(set.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(set.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | INPCK), 0u);
  EXPECT_EQ(set.c_oflag & OPOST, 0u);
  EXPECT_EQ(set.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(SerialTransport, PortHeldByAnotherProgramIsNotOpened) {
  // flock(1) holds the port while its child runs; the child's "held" line says it has it.
  TempDir scratch;
  const std::string flag = scratch / "held";
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::setpgid(0, 0);  // flock and its child go together
    ::execlp("flock", "flock", pair.port().c_str(), "sh", "-c",
             ("touch '" + flag + "'; exec sleep 30").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(flag); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(flag));
  auto printed = printing::serial_print(pair.port(), std::vector<std::uint8_t>{'A'});
  ::kill(-holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(),
            "No se pudo abrir " + pair.port() + ": " + platform::system_message(EWOULDBLOCK));
  EXPECT_TRUE(pair.read(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(SerialTransport, PortClaimedExclusivelyByAnotherOpenerIsNotOpenedEvenByRoot) {
  const int holder = ::open(pair.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  auto printed = printing::serial_print(pair.port(), std::vector<std::uint8_t>{'A'});
  int still_held = 0;
  ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &still_held), 0);
  ::close(holder);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(),
            "No se pudo abrir " + pair.port() + ": " + platform::system_message(EBUSY));
  EXPECT_EQ(still_held, 1);  // the other program's claim is left as it was
  EXPECT_TRUE(pair.read(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(SerialTransport, JobThatStopsMovingEndsAfterTheWriteTimeOut) {
  // Nobody reads the printer's end: once the buffers on the way are full, nothing moves.
  const std::vector<std::uint8_t> job(8 * 1024 * 1024, 'x');
  const auto started = std::chrono::steady_clock::now();
  auto printing_job =
      std::async(std::launch::async, [&] { return printing::serial_print(pair.port(), job); });
  // While the job runs, the port is taken for everyone else who locks it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(run({"flock", "-n", "-E", "42", pair.port(), "true"}), 42);
  auto printed = printing_job.get();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(),
            "No se pudo escribir en " + pair.port() + ": failed to write whole buffer");
  EXPECT_GE(took, std::chrono::seconds(8));
  EXPECT_LT(took, std::chrono::seconds(30));
  // Closed afterwards: the next opener gets it.
  EXPECT_EQ(run({"flock", "-n", "-E", "42", pair.port(), "true"}), 0);
}

TEST(SerialTransportOpen, PortsThatCannotBeOpenedNameTheIdAndTheReason) {
  TempDir folder;
  test_support::write_file(folder / "plain", "x");
  struct Case {
    std::string id;
    int error;
  } cases[] = {
      {"COM3", ENOENT},           // /dev/COM3
      {"Windows:EPSON", ENOENT},  // not a queue: a port name
      {"", EISDIR},               // "/dev/" alone
      {folder / "missing", ENOENT},
      {folder / "plain", ENOTTY},  // not a terminal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto printed = printing::serial_print(c.id, std::vector<std::uint8_t>{'A'});
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error(),
              "No se pudo abrir " + c.id + ": " + platform::system_message(c.error));
  }
  EXPECT_EQ(test_support::read_file(folder / "plain"), "x");
}

TEST(SerialDevicePath, PathsAsTheyAreOtherNamesUnderDev) {
  EXPECT_EQ(platform::serial_device_path("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(platform::serial_device_path("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(platform::serial_device_path("COM3"), "/dev/COM3");
  EXPECT_EQ(platform::serial_device_path(""), "/dev/");
}

}  // namespace
