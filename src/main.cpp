#include "startup/run.h"

int main() { startup::run(); }
