// The three printing commands from the page's message to its answer, on the headless host, with
// a program in PowerShell's place that lists two queues, and pseudo-terminals for serial ports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <regex>

#include "platform/serial_port.h"
#include "printing/name_list_form.h"
#include "printing/print_job.h"
#include "printing/printer_choice.h"
#include "support/pty_pair.h"
#include "unit/support/headless_app.h"
#include "unit/support/test_env.h"

namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using testing_support::HeadlessApp;

constexpr const char* kPathTail = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
// Names the config subfolder under XDG_CONFIG_HOME where the printer choice is saved.
constexpr const char* kIdentifier = "com.nuvro.restaurantpos";

class PrintingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("LOCALAPPDATA", tmp / "local");
    env.set("XDG_CONFIG_HOME", tmp / "config");
    env.set("SystemRoot", tmp / "root");
    ASSERT_EQ(::symlink(NUVRO_FAKE_POWERSHELL, (tmp / "root" + kPathTail).c_str()), 0);
    // The fake answers every run with this stdout. The list must drop the empty line and the
    // surrounding blanks, giving the queues Cocina and Barra "1", inner quotes kept.
    write_file(tmp / "queues", "Cocina\r\n\r\n  Barra \"1\"  \r\n");
    env.set("FAKE_PS_STDOUT", tmp / "queues");
    env.unset("FAKE_PS_STDERR");
    env.unset("FAKE_PS_RC");
    env.set("FAKE_PS_ARGS", tmp / "args");
    // The selection is held outside the fixture and app, so it is cleared before and after each
    // test to keep one test's connect from reaching the next.
    printing::replace_selection(std::nullopt);
  }
  void TearDown() override { printing::replace_selection(std::nullopt); }

  std::string config_folder() { return tmp / "config/" + kIdentifier; }
  std::string printer_json() { return config_folder() + "/printer.json"; }
  void save_choice(const std::string& text) {
    std::filesystem::create_directories(config_folder());
    write_file(printer_json(), text);
  }
  // The log's entries without their time stamps.
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    const std::string all = read_file(tmp / "local/NUVRO/pos-desktop.log").value_or("");
    // Each log entry is "[digits] text" ending in LF; only the text is kept.
    static const std::regex entry(R"(\[\d+\] ([^\n]*)\n)");
    for (std::sregex_iterator it(all.begin(), all.end(), entry), end; it != end; ++it) {
      lines.push_back((*it)[1]);
    }
    return lines;
  }

  TempDir tmp;
  ScopedEnv env;
  // Members are built before SetUp runs, so the app exists before these variables are set. The
  // tests rely on the commands reading the environment at each call.
  HeadlessApp app;
};

TEST_F(PrintingCommands, ListGivesSerialPortsThenQueuesAndLogsWhatItFound) {
  auto reply = app.call("print_list");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const auto ports = platform::list_serial_ports().value();
  std::string expected = "[";
  for (const auto& port : ports) {
    expected += R"({"id":")" + port + R"(","name":")" + port + R"(","transport":"serial"},)";
  }
  // Serial ports come first, each with its path as both id and name. Queues follow, each with
  // "windows:" before its name in the id only, and the inner quotes escaped by JSON.
  expected += R"({"id":"windows:Cocina","name":"Cocina","transport":"windows"},)"
              R"({"id":"windows:Barra \"1\"","name":"Barra \"1\"","transport":"windows"}])";
  EXPECT_EQ(reply.value.dump(), expected);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "print_list: inicio",
                "print_list: puertos serie = " + printing::name_list_form(ports),
                "powershell rc=0 stderr=",
                R"(print_list: colas del spooler = ["Cocina", "Barra \"1\""])",
                "print_list: total " + std::to_string(ports.size() + 2) + " impresoras",
            }));
}

TEST_F(PrintingCommands, ListWithoutPowerShellHoldsOnlyThePorts) {
  env.set("SystemRoot", tmp / "nowhere");
  env.set("PATH", tmp / "nowhere");
  auto reply = app.call("print_list");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.size(), platform::list_serial_ports().value().size());
  const auto lines = log_lines();
  // With no PowerShell anywhere, no "powershell rc" entry appears, since a launch failure logs
  // nothing. That leaves start, ports, the empty queue list and the total: four entries.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "print_list: colas del spooler = []");
}

TEST_F(PrintingCommands, ConnectSavesAndSelectsAListedPrinter) {
  for (int round = 0; round < 2; ++round) {
    // The extra "app" key is ignored. Connecting twice to the same id must give the same answer
    // and the same file.
    auto reply = app.call("print_connect", {{"id", "windows:Barra \"1\""}, {"app", "ignored"}});
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"name":"Barra \"1\"","ok":true})");
    EXPECT_EQ(read_file(printer_json()), R"({"last":"windows:Barra \"1\""})");
  }
  EXPECT_EQ(printing::read_selection(), std::optional<std::string>("windows:Barra \"1\""));
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "print_connect: windows:Barra \"1\"");
  // Connect first logs its id, then runs a listing to check that the id is still offered.
  EXPECT_EQ(lines[1], "print_list: inicio");
}

TEST_F(PrintingCommands, ConnectRefusalsLeaveFileAndSelectionAlone) {
  printing::replace_selection("COM9");
  struct Case {
    std::string id;
    const char* answer;
  } cases[] = {
      {"nope", "Esa impresora ya no está disponible."},
      {"windows:cocina", "Esa impresora ya no está disponible."},
      {" windows:Cocina", "Esa impresora ya no está disponible."},
      {"windows:Barra \"1\"  ", "Esa impresora ya no está disponible."},
      {"", "Esa impresora ya no está disponible."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto reply = app.call("print_connect", {{"id", c.id}});
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.answer);
  }
  EXPECT_EQ(log_lines()[0], "print_connect: nope");
  // Refusals come before any saving, so the config folder is never created.
  EXPECT_FALSE(std::filesystem::exists(config_folder()));

  // With neither XDG_CONFIG_HOME nor HOME set, no config folder can be found.
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  auto no_folder = app.call("print_connect", {{"id", "windows:Cocina"}});
  EXPECT_EQ(no_folder.value, "No hay carpeta de configuración.");

  env.set("XDG_CONFIG_HOME", tmp / "config");
  std::filesystem::create_directories(tmp / "config");
  // A file where the config folder should be makes saving fail with an OS error text. The
  // selection stays COM9 through every failure here.
  write_file(config_folder(), "in the way");
  auto blocked = app.call("print_connect", {{"id", "windows:Cocina"}});
  EXPECT_FALSE(blocked.ok);
  EXPECT_TRUE(
      std::regex_match(blocked.value.get<std::string>(), std::regex(R"(.+ \(os error \d+\))")))
      << blocked.value;
  EXPECT_EQ(printing::read_selection(), std::optional<std::string>("COM9"));
}

TEST_F(PrintingCommands, ArgumentErrorsComeBeforeAnyBody) {
  struct Case {
    std::string body;
    std::string answer;
  } cases[] = {
      {app.body("print_connect", nlohmann::json::object()),
       "invalid args `id` for command `print_connect`: command print_connect missing required "
       "key id"},
      {app.body("print_connect", {{"id", nullptr}}),
       "invalid args `id` for command `print_connect`: invalid type: null, expected a string"},
      {app.body("print_escpos", {{"data", 3}}),
       "invalid args `data` for command `print_escpos`: invalid type: integer `3`, expected a "
       "string"},
      {app.body("print_escpos", {{"id", "QUJD"}}),
       "invalid args `data` for command `print_escpos`: command print_escpos missing required "
       "key data"},
      {app.bytes_body("print_escpos", "QUJD"),
       "invalid args `data` for command `print_escpos`: command print_escpos expected a value for "
       "key data but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = app.post(c.body);
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.answer);
  }
  // Argument checks answer before the command body runs, so nothing is logged.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PrintingCommands, JobRefusalsComeInTheirOrderWithOneLogLine) {
  struct Case {
    std::string data;
    const char* answer;
    const char* logged;
  } cases[] = {
      {"", "No hay nada que imprimir.", "print_escpos: 0 caracteres base64"},
      {" \n\u3000", "No hay nada que imprimir.", "print_escpos: 5 caracteres base64"},
      {"QQ", "Los datos de impresión no son base64 válido.", "print_escpos: 2 caracteres base64"},
      {"QR==", "Los datos de impresión no son base64 válido.", "print_escpos: 4 caracteres base64"},
      {"QUJD\nQUJD", "Los datos de impresión no son base64 válido.",
       "print_escpos: 9 caracteres base64"},
      {"é", "Los datos de impresión no son base64 válido.", "print_escpos: 2 caracteres base64"},
      {"  QUJD  ", "Conecta una impresora en «Esta terminal imprime».",
       "print_escpos: 8 caracteres base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto before = log_lines().size();
    auto reply = app.call("print_escpos", {{"data", c.data}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.answer);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), c.logged);
  }
}

TEST_F(PrintingCommands, SavedChoiceIsReadAfreshForEveryJob) {
  TempDir ports;
  // One terminal in its own temporary folder and one in tmp, so the two ports are different paths.
  test_support::PtyPair first(ports / ""), second(tmp.path());
  ASSERT_TRUE(first.started() && second.started());

  save_choice(R"({"last":")" + first.port() + R"("})");
  // The read starts before the call so the bytes written to the port are caught. "QUJD" decodes to
  // the three bytes checked below.
  auto reading = std::async(std::launch::async, [&] { return first.read(3); });
  auto reply = app.call("print_escpos", {{"data", "  QUJD  "}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value.dump(), R"({"ok":true})");
  EXPECT_EQ(reading.get(), (std::vector<std::uint8_t>{'A', 'B', 'C'}));
  // Printing on the saved choice does not make it the selection.
  EXPECT_EQ(printing::read_selection(), std::nullopt);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "print_escpos: 8 caracteres base64");
  EXPECT_EQ(lines[1], "print_escpos: serial OK -> " + first.port() + " (3 bytes)");

  // A file that is valid JSON but not an object with "last" counts as no printer.
  save_choice(R"( ["junk", 1] )");
  EXPECT_EQ(app.call("print_escpos", {{"data", "QQ=="}}).value,
            "Conecta una impresora en «Esta terminal imprime».");

  save_choice(R"({"x":1,"last":")" + second.port() + R"("})");
  auto second_reading = std::async(std::launch::async, [&] { return second.read(1); });
  EXPECT_TRUE(app.call("print_escpos", {{"data", "QQ=="}}).ok);
  EXPECT_EQ(second_reading.get(), std::vector<std::uint8_t>{'A'});
  // Once the file names the second port, nothing more may arrive on the first.
  EXPECT_TRUE(first.read(1, std::chrono::milliseconds(200)).empty());

  save_choice(R"({"last":""})");
  // An empty "last" is still opened as a path, and its open error comes back.
  EXPECT_EQ(app.call("print_escpos", {{"data", "QQ=="}}).value,
            "No se pudo abrir : Is a directory");
  // The capitalised prefix is not a queue, so the id is opened as a serial path.
  save_choice(R"({"last":"Windows:EPSON"})");
  EXPECT_EQ(app.call("print_escpos", {{"data", "QQ=="}}).value,
            "No se pudo abrir Windows:EPSON: No such file or directory");
}

// The whole file is the one document: what stands after a NUL is part of it, and a member the
// choice does not use may hold any well-formed value.
TEST_F(PrintingCommands, SavedChoiceIsTheWholeFileAndSkipsOtherMembersWhateverTheyHold) {
  TempDir ports;
  test_support::PtyPair pty(ports.path());
  ASSERT_TRUE(pty.started());
  const std::string saved = R"({"last":")" + pty.port() + R"("})";
  const struct {
    std::string file;
    bool printed;
  } cases[] = {
      {saved + std::string("\0", 1), false},
      {saved + std::string("\0garbage", 8), false},
      {R"({"x":1e400,"last":")" + pty.port() + R"("})", true},
      {R"({"x":"\ud800","last":")" + pty.port() + R"("})", true},
      {R"({"x":{"y":[-1e-400,"\udfff\ud800"]},"last":")" + pty.port() + R"("})", true},
      {R"({"last":")" + pty.port() + R"(\ud800"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    save_choice(c.file);
    auto reading = std::async(std::launch::async, [&] {
      // Waits long only where bytes are expected, so the cases that are refused end quickly.
      return pty.read(1, std::chrono::milliseconds(c.printed ? 5000 : 300));
    });
    auto reply = app.call("print_escpos", {{"data", "QQ=="}});
    if (c.printed) {
      EXPECT_TRUE(reply.ok) << reply.value;
      EXPECT_EQ(reading.get(), std::vector<std::uint8_t>{'A'});
    } else {
      EXPECT_EQ(reply.value, "Conecta una impresora en «Esta terminal imprime».");
      EXPECT_TRUE(reading.get().empty());
    }
  }
}

}  // namespace

namespace {

TEST_F(PrintingCommands, SelectionWinsOverTheSavedChoiceAndQueuesGoToTheSpooler) {
  TempDir ports;
  test_support::PtyPair pty(ports.path());
  ASSERT_TRUE(pty.started());
  // Connect sets the selection. The file written after it must not change where this process
  // prints.
  ASSERT_TRUE(app.call("print_connect", {{"id", "windows:Cocina"}}).ok);
  // Edited behind the till's back: this process keeps printing on its selection.
  save_choice(R"({"last":")" + pty.port() + R"("})");
  // The fake's stdout now serves as the spooler script's answer, which reports success.
  write_file(tmp / "queues", "OK\r\n");
  auto reply = app.call("print_escpos", {{"data", "QUJD"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value.dump(), R"({"ok":true})");
  // The queue name reaches the spooler script as its first argument, unescaped.
  EXPECT_NE(read_file(tmp / "args").value_or("").find("::Send('Cocina','"), std::string::npos);
  EXPECT_TRUE(pty.read(1, std::chrono::milliseconds(200)).empty());
  EXPECT_EQ(log_lines().back(), "raw_print: OK -> Cocina (3 bytes)");
}

TEST_F(PrintingCommands, OnlyTheLowerCasePrefixNamesAQueue) {
  // Only the exact lower-case "windows:" prefix names a queue, even with nothing after it.
  EXPECT_TRUE(printing::names_print_queue("windows:EPSON"));
  EXPECT_TRUE(printing::names_print_queue("windows:"));
  for (const char* id : {"Windows:EPSON", "WINDOWS:x", "windows", "window:s", "", "COM3"}) {
    EXPECT_FALSE(printing::names_print_queue(id)) << id;
  }
  // "windows:" alone goes to the spooler with an empty queue name, unchecked.
  printing::replace_selection("windows:");
  // The fake's "ERROR" answer makes the job fail.
  write_file(tmp / "queues", "ERROR\r\n");
  auto reply = app.call("print_escpos", {{"data", "QQ=="}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(read_file(tmp / "args").value_or("").find("::Send('','"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PrintingCommands, FailureTextThatIsNotUtf8StillReachesThePage) {
  printing::replace_selection("COM\xff");
  auto reply = app.call("print_escpos", {{"data", "QQ=="}});
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "No se pudo abrir COM\uFFFD: No such file or directory");
}

}  // namespace
