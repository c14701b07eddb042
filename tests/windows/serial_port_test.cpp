// Serial ports on Windows. The transport's tests against a real port need the pair of COM
// ports that tests/windows/serial_under_wine.sh makes from socat's pseudo-terminals; without
// it they are skipped.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/win32/wide_text.h"
#include "printing/serial_transport.h"
#include "support/test_env.h"

namespace {

using test_support::env_variable;

constexpr const char* kPortVariable = "NUVRO_TEST_SERIAL_PORT";
constexpr const char* kPeerVariable = "NUVRO_TEST_SERIAL_PEER";
constexpr const char* kMissingPortVariable = "NUVRO_TEST_SERIAL_MISSING";

std::wstring device_of(const std::string& id) {
  return platform::win32::to_wide(platform::serial_device_path(id));
}

// The port as a serial port is opened, for the test's own look at it.
HANDLE open_port(const std::string& id) {
  return ::CreateFileW(device_of(id).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What the system says when it is asked to open that port.
std::string open_failure_of(const std::string& id) {
  const HANDLE handle = open_port(id);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return "(it opened)";
  }
  return platform::system_message(static_cast<int>(::GetLastError()));
}

std::vector<std::uint8_t> every_byte_value(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

TEST(WindowsSerialPath, PortNamesOpenBelowTheDeviceNamespace) {
  EXPECT_EQ(platform::serial_device_path("COM5"), "\\\\.\\COM5");
  EXPECT_EQ(platform::serial_device_path("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(platform::serial_device_path("Windows:EPSON"), "\\\\.\\Windows:EPSON");
  EXPECT_EQ(platform::serial_device_path(""), "\\\\.\\");
}

TEST(WindowsSerialPath, PortThatCannotBeOpenedGivesTheSystemsMessageWithoutANumber) {
  for (const std::string id : {"Windows:EPSON", "", "\\\\.\\nuvro-no-such-port"}) {
    auto printed = printing::serial_print(id, std::vector<std::uint8_t>{'A'});
    ASSERT_FALSE(printed) << id;
    EXPECT_EQ(printed.error(), "No se pudo abrir " + id + ": " + open_failure_of(id)) << id;
    EXPECT_EQ(printed.error().find("(os error"), std::string::npos) << id;
  }
}

// Port names in the system's serial-device map, removed again at the end of the test.
class SerialMapEntries {
 public:
  SerialMapEntries() {
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                      REG_OPTION_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
  }
  SerialMapEntries(const SerialMapEntries&) = delete;
  SerialMapEntries& operator=(const SerialMapEntries&) = delete;
  ~SerialMapEntries() {
    for (const auto& name : added_) ::RegDeleteValueW(key_, name.c_str());
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  bool open() const { return key_ != nullptr; }
  void add(const std::wstring& device, const std::wstring& text, DWORD type = REG_SZ) {
    const std::wstring stored = text + L'\0';
    ASSERT_EQ(::RegSetValueExW(key_, device.c_str(), 0, type,
                               reinterpret_cast<const BYTE*>(stored.c_str()),
                               static_cast<DWORD>(stored.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    added_.push_back(device);
  }

 private:
  HKEY key_ = nullptr;
  std::vector<std::wstring> added_;
};

TEST(WindowsSerialList, PortsOfTheSerialDeviceMapAreListedOnce) {
  auto before = platform::list_serial_ports();
  ASSERT_TRUE(before) << before.error();
  SerialMapEntries map;
  ASSERT_TRUE(map.open());
  map.add(L"\\Device\\NuvroTest0", L"COM42");
  map.add(L"\\Device\\NuvroTest1", L"COM42");  // a second device of the same name
  map.add(L"\\Device\\NuvroTest2", L"COM43");
  map.add(L"\\Device\\NuvroTest3", L"COM44", REG_EXPAND_SZ);  // not a plain string value

  auto after = platform::list_serial_ports();
  ASSERT_TRUE(after) << after.error();
  const auto count = [&](const char* name) {
    return std::count(after->begin(), after->end(), name);
  };
  EXPECT_EQ(count("COM42"), 1);
  EXPECT_EQ(count("COM43"), 1);
  EXPECT_EQ(count("COM44"), 0);
  for (const auto& name : *before) {
    EXPECT_NE(std::find(after->begin(), after->end(), name), after->end()) << name;
  }
}

// The till's port and the printer's end of one socat pair.
class WineSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto port = env_variable(kPortVariable);
    const auto peer = env_variable(kPeerVariable);
    if (!port || !peer) GTEST_SKIP() << "no serial port pair (serial_under_wine.sh makes one)";
    port_ = *port;
    peer_ = *peer;
  }

  enum class Until { kSizeOrTimeUp, kQuiet };

  // Reads from the printer's end until `size` bytes have come or 20 seconds have passed, or
  // until nothing comes for 200 ms.
  std::future<std::vector<std::uint8_t>> read_printer(std::size_t size,
                                                      Until until = Until::kSizeOrTimeUp) {
    return std::async(std::launch::async, [this, size, until] {
      std::vector<std::uint8_t> got;
      const HANDLE printer = open_port(peer_);
      if (printer == INVALID_HANDLE_VALUE) return got;
      COMMTIMEOUTS timeouts{};
      timeouts.ReadTotalTimeoutConstant = 200;
      ::SetCommTimeouts(printer, &timeouts);
      std::uint8_t buffer[4096];
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (got.size() < size && std::chrono::steady_clock::now() < give_up) {
        DWORD read = 0;
        if (!::ReadFile(printer, buffer, sizeof buffer, &read, nullptr)) break;
        if (read == 0 && until == Until::kQuiet) break;
        got.insert(got.end(), buffer, buffer + read);
      }
      ::CloseHandle(printer);
      return got;
    });
  }

  std::string port_;
  std::string peer_;
};

TEST_F(WineSerial, BytesArriveUnchanged) {
  const auto job = every_byte_value(64 * 1024);
  auto printer = read_printer(job.size());
  auto printed = printing::serial_print(port_, job);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(printer.get(), job);
}

TEST_F(WineSerial, PortIsLeftAtTheReceiptPrintersLine) {
  // Start from settings that are wrong in every respect the printer cares about.
  {
    const HANDLE port = open_port(port_);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB wrong{};
    wrong.DCBlength = sizeof wrong;
    ASSERT_TRUE(::GetCommState(port, &wrong));
    wrong.BaudRate = CBR_38400;
    wrong.ByteSize = 7;
    wrong.Parity = EVENPARITY;
    wrong.StopBits = TWOSTOPBITS;
    wrong.fOutxCtsFlow = TRUE;
    wrong.fOutX = TRUE;
    wrong.fInX = TRUE;
    wrong.fDtrControl = DTR_CONTROL_ENABLE;
    wrong.fRtsControl = RTS_CONTROL_HANDSHAKE;
    EXPECT_TRUE(::SetCommState(port, &wrong));
    ::CloseHandle(port);
  }
  // Flow-control characters, a line end, end-of-file and NUL pass as they are.
  const std::vector<std::uint8_t> job = {'\n', 0x1B, '@', 0x13, 0x11, 0x1A, 0x00, 0xFF};
  auto printer = read_printer(job.size());
  auto printed = printing::serial_print(port_, job);
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(printer.get(), job);

  const HANDLE port = open_port(port_);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DCB set{};
  set.DCBlength = sizeof set;
  ASSERT_TRUE(::GetCommState(port, &set));
  ::CloseHandle(port);
  EXPECT_EQ(set.BaudRate, DWORD{CBR_9600});
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutxDsrFlow);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  // A pseudo-terminal has no modem lines, so what Wine reports for DTR and RTS says nothing.
}

TEST_F(WineSerial, WriteThatGetsNothingOutEndsTheJob) {
  // Nobody reads the printer's end, so the pseudo-terminals fill up and a write call at last
  // moves nothing within its time.
  auto port = platform::SerialPort::open(platform::serial_device_path(port_));
  ASSERT_TRUE(port) << port.error();
  const std::vector<std::uint8_t> job(8 << 20, 'x');
  auto written = port->write_all(job, std::chrono::milliseconds(300));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to write whole buffer");
  // What got through is not left for the next test.
  read_printer(job.size(), Until::kQuiet).get();
}

TEST_F(WineSerial, MissingPortIsNotOpened) {
  const auto missing = env_variable(kMissingPortVariable);
  ASSERT_TRUE(missing);
  const std::string id = *missing;
  auto printed = printing::serial_print(id, std::vector<std::uint8_t>{'A'});
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), "No se pudo abrir " + id + ": " + open_failure_of(id));
}

}  // namespace
