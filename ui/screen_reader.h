// SPDX-License-Identifier: MIT
// A screen reader's questions while a run holds the one thread. Qt answers
// a reader (over AT-SPI, on D-Bus) from the event loop, which a run does not
// return to: a reader asking for the bar's value would wait for the run's
// end, and hear the value after it. While a run goes on, the questions that
// only read (a name, a role, a value, a text) are answered between two
// files; the rest (press a button, set a text, move the focus) wait for the
// run's end, as the keys and clicks do.
#pragma once

namespace zav {

class ScreenReaderRelay;

// While one lives, a run goes on. Made on the thread of the windows, before
// the run's first file; at its end the requests kept back are handled, in
// their order, once the event loop runs again.
class ScreenReaderDuringRun {
 public:
  ScreenReaderDuringRun();
  ~ScreenReaderDuringRun();
  ScreenReaderDuringRun(const ScreenReaderDuringRun&) = delete;
  ScreenReaderDuringRun& operator=(const ScreenReaderDuringRun&) = delete;

  // Takes the requests that came since the last call: true when questions
  // that only read wait for Answer(). Costs a lock when nothing came, and
  // nothing without a screen reader.
  bool QuestionsWaiting();
  // Answers the questions taken, with the windows as they are now.
  void Answer();

 private:
  ScreenReaderRelay* relay_;  // null without a screen reader
};

}  // namespace zav
