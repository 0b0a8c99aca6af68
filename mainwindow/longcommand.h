#pragma once
// Commands that may run long on a large file (read, check, renumber, save,
// search, go to segment, the segment commands, compare, replace, CSV export,
// switching to the hierarchy view) run as a TLongCommand.
// Once one has run for a moment the window shows its progress with a Cancel
// button beside the bar (Esc cancels too); the window lets events in now and
// then while it runs and keeps the user's input away from everything but the
// Cancel button. A command run from a dialog (Replace in fields) has that
// dialog's input kept away too, and Esc there cancels it. A cancel is thrown
// as ECancelled from the command's next progress report, before the command
// has changed anything, and the status bar says "<Command> cancelled".
//
//   TLongCommand command(*LongCommands, TLongCommandKind::Check, QStringLiteral("Check"));
//   command.Run([&] {
//     const TCheckResult result = CheckDocument(*doc, types, {}, command.Progress());
//     command.Commit();  // from here on the command changes the window: no more cancel
//     ...
//   });
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "sapdef.h"

namespace varnel {

class TfrmMain;

// What a command does; its progress bar is drawn in the kind's colour.
enum class TLongCommandKind { Read, Check, Renumber, Save, Search, Segment, Compare, Export, Replace, View };

// The window's long commands: the one that runs, its bar and Cancel button,
// and the filter that holds the user's input back while it runs. Owned by the
// window (as a child object).
class TLongCommands : public QObject {
  Q_OBJECT

 public:
  explicit TLongCommands(TfrmMain& window);
  ~TLongCommands() override;

  // --- state
  [[nodiscard]] bool Running() const { return depth_ > 0; }
  // The name of the command that runs ("Check"); empty when none runs.
  [[nodiscard]] const QString& RunningName() const { return name_; }
  [[nodiscard]] bool CancelRequested() const { return cancelRequested_; }

  // --- settings
  // A command shows its bar once it has run this long (300 ms by default);
  // 0 shows it at its first progress report.
  void SetShowDelay(int milliseconds) { showDelay_ = milliseconds; }
  // Heard at every progress report of a running command after its bar moved
  // and before a cancel is acted on (tests press Cancel from here).
  void SetReportHook(std::function<void()> hook) { reportHook_ = std::move(hook); }
  // Off: commands hand their work no progress callback, so they show nothing
  // and cannot be cancelled (the benchmarks measure what reporting costs).
  void SetReporting(bool on) { reporting_ = on; }

  // --- commands
  // The running command stops at its next progress report, unless it has
  // begun to change the document (its Commit); nothing when none runs.
  void RequestCancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TLongCommand;
  static constexpr int kEventsEvery = 50;  // ms between two rounds of letting events in
  // Core loops report every record; most reports only add up their units,
  // every so many the clock is read, the bar moved and a cancel heard.
  static constexpr int kReportsPerLook = 256;

  void Begin(TLongCommandKind kind, const QString& name);
  void End();
  void Report(int64_t step, int64_t total);
  void Commit();
  void LetEventsIn();
  void Show();
  // Whether a command starting now would start from events let in while one runs.
  [[nodiscard]] bool Reentered() const;
  // Whether input for `receiver` is held back: it belongs to the window or to
  // the dialog the command runs from and is not the Cancel button (dialogs a
  // command opens get their input).
  [[nodiscard]] bool HoldsBack(QObject* receiver) const;
  // Whether `window` is one whose closing waits for the command.
  [[nodiscard]] bool KeepsOpen(const QObject* window) const;

  TfrmMain& window_;
  QPointer<QWidget> dialog_;  // the modal dialog the command was started from; null for none
  int depth_ = 0;             // nested commands join the outermost
  QString name_;
  bool inEvents_ = false;  // events are being let in: a command starting now re-enters
  int loopLevel_ = 0;      // of the event loops when the command began; a dialog it opens runs one more
  bool cancelRequested_ = false;
  bool committed_ = false;
  bool shown_ = false;
  int showDelay_ = 300;
  QElapsedTimer clock_;
  int64_t lastEvents_ = 0;
  std::function<void()> reportHook_;
  bool reporting_ = true;
  int countdown_ = 1;     // reports until the next look
  int64_t pending_ = 0;   // units reported since the last look
};

// One run of a long command; opened on the stack by the command. A command
// started while another lets events in is refused (told in the status bar);
// one started from within a running command joins it: its progress moves the
// same bar and its cancel ends the outer command.
class TLongCommand {
 public:
  TLongCommand(TLongCommands& commands, TLongCommandKind kind, const QString& name);
  ~TLongCommand();
  TLongCommand(const TLongCommand&) = delete;
  TLongCommand& operator=(const TLongCommand&) = delete;

  [[nodiscard]] bool Refused() const { return refused_; }

  // Runs `work`; false when the command was refused or cancelled. Only the
  // outermost command catches the cancel, so that an outer command never goes
  // on after a nested one stopped.
  template <typename F>
  bool Run(F&& work) {
    if (refused_) return false;
    if (!outermost_) {
      work();
      return true;
    }
    try {
      work();
    } catch (const ECancelled&) {
      TellCancelled();
      return false;
    }
    return true;
  }

  // The callback core loops report through: (-1, N) starts a phase of N
  // units, (S, -1) adds S. Throws ECancelled once Cancel was pressed.
  [[nodiscard]] TIDocProgressEvent Progress() const;
  // The command starts to change the document: a cancel pressed before this
  // ends it here (ECancelled), one pressed later is not heard.
  void Commit();
  // Lets the events waiting now in (input for the window held back), as a
  // progress report does; throws ECancelled when Cancel was pressed.
  void LetEventsIn();

 private:
  void TellCancelled();

  TLongCommands& commands_;
  QString name_;
  bool refused_ = false;
  bool outermost_ = false;
};

}  // namespace varnel
