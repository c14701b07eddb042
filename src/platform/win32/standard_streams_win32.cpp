#include "platform/standard_streams.h"

namespace platform {

// Nothing to open. A process that has no standard handles (a program of the windows subsystem,
// started without a console or redirected streams) gets descriptors 0, 1 and 2 from the C
// runtime already marked open with no file behind them, so no later file is given their numbers;
// and a handle opened later never becomes a standard handle, which only SetStdHandle or a console
// of its own changes. Whatever is written to them fails and goes nowhere.
void open_missing_standard_streams() {}

}  // namespace platform
