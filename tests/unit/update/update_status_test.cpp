/*
 * Unit tests of the update status record. A store starts empty and gets the initial record on
 * first use, and each setter changes only its own fields. Statuses handed out are copies.
 * write_update_status_json writes seven keys in a fixed order and escapes only what JSON requires.
 * Most tests use a store of their own; only one touches the process-wide UPDATE_STATE, and it does
 * so under FreshUpdateState.
 */
#include "update/update_status.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fresh_update_state.h"

namespace {

using namespace update;

// The initial record: nothing is available, absent strings are null and both flags are false. It
// is 122 bytes long, which a test below pins.
constexpr std::string_view kInitialJson =
    R"({"currentVersion":"1.2.5","available":false,"version":null,"notes":null,)"
    R"("checking":false,"downloading":false,"error":null})";

// Field by field, so that a failure names the field.
void expect_status(const UpdateStatus& s, bool available, std::optional<std::string> version,
                   std::optional<std::string> notes, bool checking, bool downloading,
                   std::optional<std::string> error) {
  // No setter changes the current version, so every check pins it.
  EXPECT_EQ(s.current_version, "1.2.5");
  EXPECT_EQ(s.available, available);
  EXPECT_EQ(s.version, version);
  EXPECT_EQ(s.notes, notes);
  EXPECT_EQ(s.checking, checking);
  EXPECT_EQ(s.downloading, downloading);
  EXPECT_EQ(s.error, error);
}

TEST(UpdateState, FirstOperationStartsFromTheInitialRecord) {
  {
    UpdateStateStore store;
    // A new store holds no record; the first read creates the initial one, as the assertion after
    // it shows.
    EXPECT_FALSE(store.record.has_value());
    expect_status(update_status(store), false, {}, {}, false, false, {});
    ASSERT_TRUE(store.record.has_value());
  }
  {
    UpdateStateStore store;
    mark_update_checking(store);
    expect_status(update_status(store), false, {}, {}, true, false, {});
  }
  {
    UpdateStateStore store;
    mark_update_downloading(store);
    expect_status(update_status(store), false, {}, {}, false, true, {});
  }
  {
    UpdateStateStore store;
    // Setters return the status after their change, so the result can be checked directly.
    expect_status(record_check_failed("x", store), false, {}, {}, false, false, "x");
  }
}

TEST(UpdateState, SettersChangeOnlyTheirFields) {
  UpdateStateStore store;
  mark_update_checking(store);
  expect_status(record_update_available("1.3.0", "Mejoras", store), true, "1.3.0", "Mejoras", false,
                false, {});

  // A failed check keeps the offer found before it.
  mark_update_checking(store);
  expect_status(update_status(store), true, "1.3.0", "Mejoras", true, false, {});
  expect_status(record_check_failed("sin red", store), true, "1.3.0", "Mejoras", false, false,
                "sin red");

  // The next check clears the error at once, before its outcome is known.
  mark_update_checking(store);
  expect_status(update_status(store), true, "1.3.0", "Mejoras", true, false, {});

  // No notes after a release that had some.
  expect_status(record_update_available("1.4.0", std::nullopt, store), true, "1.4.0", {}, false,
                false, {});
  // record_no_update drops the offer: available goes false, and version and notes become absent.
  expect_status(record_no_update(store), false, {}, {}, false, false, {});

  // Failure after a run that found nothing, then a clean run again.
  expect_status(record_check_failed("", store), false, {}, {}, false, false, "");
  expect_status(record_no_update(store), false, {}, {}, false, false, {});

  // Empty notes are kept as an empty string, not turned into absent notes.
  expect_status(record_update_available("1.3.0", "", store), true, "1.3.0", "", false, false, {});
}

TEST(UpdateState, DownloadingIsTheApplysAlone) {
  UpdateStateStore store;
  record_update_available("1.3.0", "n", store);
  mark_update_checking(store);
  record_check_failed("antes", store);
  mark_update_checking(store);
  mark_update_downloading(store);  // while the check runs: checking stays, error goes
  expect_status(update_status(store), true, "1.3.0", "n", true, true, {});
  // A failed check ends checking and sets the error, but leaves downloading as it was.
  expect_status(record_check_failed("fallo", store), true, "1.3.0", "n", false, true, "fallo");
  expect_status(record_no_update(store), false, {}, {}, false, true, {});
  expect_status(record_update_available("9.9.9", "x", store), true, "9.9.9", "x", false, true, {});

  const std::string text = "La descarga fall\u00f3";
  mark_update_checking(store);
  // record_apply_failed ends downloading and sets the error, while the running check's flag stays
  // true.
  record_apply_failed(text, store);
  EXPECT_EQ(text, "La descarga fall\u00f3");  // the caller's text is left intact
  expect_status(update_status(store), true, "9.9.9", "x", true, false, text);
}

TEST(UpdateState, CopiesDoNotFollowTheStore) {
  UpdateStateStore store;
  const UpdateStatus copy = record_update_available("1.3.0", "n", store);
  const UpdateStatus read = update_status(store);
  // Later changes to the store must not reach the two statuses taken before them.
  record_no_update(store);
  mark_update_downloading(store);
  expect_status(copy, true, "1.3.0", "n", false, false, {});
  expect_status(read, true, "1.3.0", "n", false, false, {});
}

TEST(UpdateState, ProcessStoreIsTheDefault) {
  // The one store of the process, as the till starts with it.
  test_support::FreshUpdateState fresh;
  // Without an argument, update_status reads the process-wide store.
  EXPECT_EQ(write_update_status_json(update_status()), kInitialJson);
  ASSERT_TRUE(UPDATE_STATE.record.has_value());
}

TEST(WriteUpdateStatusJson, InitialRecordIs122Bytes) {
  UpdateStateStore store;
  const std::string text = write_update_status_json(update_status(store));
  EXPECT_EQ(text, kInitialJson);
  EXPECT_EQ(text.size(), 122u);
  // A second read yields the same text, so reading never advances the record.
  EXPECT_EQ(write_update_status_json(update_status(store)), text);  // reading changes nothing
}

TEST(WriteUpdateStatusJson, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\tb\nc\rd\be\ff", R"("a\tb\nc\rd\be\ff")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"La aplicaci\u00f3n ya est\u00e1 en la \u00faltima versi\u00f3n.",
       "\"La aplicaci\u00f3n ya est\u00e1 en la \u00faltima versi\u00f3n.\""},
      {"\u20ac \U0001F600", "\"\u20ac \U0001F600\""},
  };
  for (const Case& c : cases) {
    UpdateStatus status;
    status.current_version = "1.2.5";
    status.available = true;
    status.version = c.text;
    status.notes = c.text;
    status.checking = true;
    status.downloading = true;
    status.error = c.text;
    // The same text goes into all three string fields, so each must be escaped alike.
    EXPECT_EQ(write_update_status_json(status),
              R"({"currentVersion":"1.2.5","available":true,"version":)" + c.json + R"(,"notes":)" +
                  c.json + R"(,"checking":true,"downloading":true,"error":)" + c.json + "}")
        << c.json;
  }
}

TEST(WriteUpdateStatusJson, LongNotesArriveWhole) {
  UpdateStatus status;
  status.current_version = "1.2.5";
  status.available = true;
  status.version = "1.3.0";
  // Notes of one mebibyte, 1048576 bytes, must appear whole, with no truncation.
  status.notes = std::string(1 << 20, 'n');
  const std::string text = write_update_status_json(status);
  EXPECT_NE(text.find("\"notes\":\"" + *status.notes + "\""), std::string::npos);
}

}  // namespace
