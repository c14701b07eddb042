/*
 * Opens any missing standard streams before start-up runs.
 */
#include "platform/standard_streams.h"
#include "startup/run.h"

int main() {
  platform::open_missing_standard_streams();
  startup::run();
}
