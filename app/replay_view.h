// The window's side of a replay: the command that starts and stops it, what
// it shows of the controller's requests (the lines revealed, the marker in
// the pane's corner, the status line), and the Playback menu that paces it.
// It drives the session's replay and its view model; the pane, the status
// line and the Playback command are the window's, reached through Actions.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFont;
class QPainter;

namespace kesh {

class IniFile;
class LogSession;
class PlaybackController;
class PlaybackMenu;
class ViewModel;

class ReplayView : public QObject {
  Q_OBJECT

 public:
  // What the replay asks of the window.
  struct Actions {
    std::function<int()> visibleRows;
    // The pane and the status line anew, where the view is.
    std::function<void()> showView;
    std::function<void()> repaint;
    std::function<void()> updateStatusLine;
    std::function<void(const QString& text)> note;  // a status line note
    // Playback is offered again, or no more (the log has no running time).
    std::function<void()> enablePlayback;
    std::function<void(const QString& why)> showError;
  };

  // settings keep the pace the Playback menu chooses.
  ReplayView(LogSession& session, IniFile& settings, Actions actions,
             QObject* parent = nullptr);
  ~ReplayView() override;
  ReplayView(const ReplayView&) = delete;
  ReplayView& operator=(const ReplayView&) = delete;

  PlaybackMenu& menu() { return *menu_; }

  // Starts a replay from the lines in view, or stops the one running.
  void toggle();
  // Stops a replay, if one runs; every line is shown again.
  void stop();
  // A running replay goes on from the 0-based line (backwards too), the
  // view following it there.
  void seek(std::int32_t line);
  // The "R" in the pane's top right corner while a replay runs; paneFont
  // is put back on pane afterwards.
  void drawMarker(QPainter& pane, int paneWidth, const QFont& paneFont) const;

 private:
  // What the controller asks to show: count lines, the last of them text
  // so far; the line text done; the replay over with count lines shown.
  void reveal(std::int32_t count, const std::string& text);
  void lineDone(const std::string& text);
  void finish(std::int32_t count);

  LogSession& session_;
  PlaybackController& playback_;
  ViewModel& view_;
  Actions actions_;
  PlaybackMenu* menu_ = nullptr;  // a child
};

}  // namespace kesh
