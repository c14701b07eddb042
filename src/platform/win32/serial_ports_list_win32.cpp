// The machine's serial ports: the present, working devices of the setup classes that serial
// ports and modems belong to, then what the system's serial-device map adds.

#include <windows.h>
// After windows.h, whose types they use.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <string_view>

#include "platform/serial_port.h"
#include "platform/system_error.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr const wchar_t* kPortClasses[] = {L"Ports", L"Modem"};
constexpr const wchar_t* kPortNameValue = L"PortName";
constexpr const wchar_t* kSerialMapKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Parallel ports share the class "Ports" with serial ones.
constexpr std::string_view kParallelPortPrefix = "LPT";

class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  ~DeviceSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (valid()) ::RegCloseKey(key_);
  }
  bool valid() const { return key_ != nullptr && key_ != INVALID_HANDLE_VALUE; }
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// A string value's text without the terminating NULs the registry may or may not hold.
std::string string_value(const std::vector<BYTE>& data, DWORD size) {
  std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return win32::from_wide(text);
}

// The "PortName" of the device's own registry key; empty when it cannot be read.
std::string port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
  RegistryKey key(::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
  if (!key.valid()) return {};
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key.get(), kPortNameValue, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  std::vector<BYTE> data(size);
  if (::RegQueryValueExW(key.get(), kPortNameValue, nullptr, &type, data.data(), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  return string_value(data, size);
}

bool works(const SP_DEVINFO_DATA& device) {
  ULONG status = 0;
  ULONG problem = 0;
  return ::CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS &&
         (status & DN_HAS_PROBLEM) == 0 && problem == 0;
}

common::Result<std::vector<GUID>> class_guids(const wchar_t* class_name) {
  std::vector<GUID> guids(1);
  DWORD count = 0;
  if (!::SetupDiClassGuidsFromNameW(class_name, guids.data(), static_cast<DWORD>(guids.size()),
                                    &count)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return common::fail(system_error_text(static_cast<int>(::GetLastError())));
    }
    guids.resize(count);
    if (!::SetupDiClassGuidsFromNameW(class_name, guids.data(), static_cast<DWORD>(guids.size()),
                                      &count)) {
      return common::fail(system_error_text(static_cast<int>(::GetLastError())));
    }
  }
  guids.resize(std::min<std::size_t>(count, guids.size()));
  return guids;
}

void add_class_ports(const GUID& guid, std::vector<std::string>& ports) {
  DeviceSet set(::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT));
  if (!set.valid()) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    if (!works(device)) continue;
    std::string name = port_name(set.get(), device);
    if (name.starts_with(kParallelPortPrefix)) continue;
    ports.push_back(std::move(name));
  }
}

// The distinct port names of the serial-device map, in the order the registry lists them.
std::vector<std::string> mapped_ports() {
  std::vector<std::string> names;
  RegistryKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMapKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
    return names;
  }
  DWORD longest_name = 0;
  DWORD largest_data = 0;
  if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longest_name, &largest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  std::vector<wchar_t> value_name(longest_name + 1);
  std::vector<BYTE> data(largest_data + sizeof(wchar_t));
  for (DWORD index = 0;; ++index) {
    DWORD name_size = static_cast<DWORD>(value_name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS got = ::RegEnumValueW(key.get(), index, value_name.data(), &name_size, nullptr,
                                        &type, data.data(), &data_size);
    if (got == ERROR_NO_MORE_ITEMS) break;
    if (got != ERROR_SUCCESS || type != REG_SZ) continue;
    std::string name = string_value(data, data_size);
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

common::Result<std::vector<std::string>> list_serial_ports() {
  std::vector<std::string> ports;
  for (const wchar_t* class_name : kPortClasses) {
    auto guids = class_guids(class_name);
    if (!guids) return common::fail(std::move(guids).error());
    for (const GUID& guid : *guids) add_class_ports(guid, ports);
  }
  // The map names ports that have no device of those classes (virtual ports among them); it is
  // consulted only when it knows of more ports than the devices gave.
  auto mapped = mapped_ports();
  if (mapped.size() > ports.size()) {
    for (auto& name : mapped) {
      if (std::find(ports.begin(), ports.end(), name) == ports.end())
        ports.push_back(std::move(name));
    }
  }
  return ports;
}

}  // namespace platform
