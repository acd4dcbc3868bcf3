// The process-wide floating-point exception switch. The masks themselves are
// per thread: enable_float_exceptions changes the calling thread only, and
// threads the engine starts apply the switch when they begin.
#pragma once

extern "C"
{
  // Off masks all five exceptions; on restores the default environment and
  // unmasks invalid operation, division by zero and overflow in the x87 unit.
  void enable_float_exceptions(bool on);
  bool is_float_exceptions_enabled();
}

// Turns exceptions off for a scope when they were on, and back on at its end.
class FloatingPointExceptionsKeeper
{
public:
  FloatingPointExceptionsKeeper();
  ~FloatingPointExceptionsKeeper();
  FloatingPointExceptionsKeeper(const FloatingPointExceptionsKeeper &) = delete;
  FloatingPointExceptionsKeeper &operator=(const FloatingPointExceptionsKeeper &) = delete;

private:
  bool wasOn;
};
