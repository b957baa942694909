// The Playback menu: Playback itself, Pause, Faster, Slower and the longest
// wait, and the keys that work while a replay runs (Space pauses, + and -
// change the speed, Right or Tab end the wait in progress). It paces the
// replay through its controller; speed and longest wait are kept in the
// settings. Starting and stopping a replay, and what it shows, are the
// ReplayView's.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class QAction;
class QKeyEvent;
class QMenu;

namespace kesh {

class IniFile;
class PlaybackController;

class PlaybackMenu : public QObject {
  Q_OBJECT

 public:
  // What the menu asks of the window.
  struct Hooks {
    // The speed changed (to speedPercent): the status line of a replay
    // shows it, without one a note says so.
    std::function<void(std::int32_t speedPercent)> speedChanged;
    // The replay was paused or goes on: the status line says so.
    std::function<void()> pauseChanged;
    // A setting could not be kept.
    std::function<void(const QString& why)> showError;
  };

  PlaybackMenu(PlaybackController& playback, IniFile& settings, Hooks hooks,
               QObject* parent = nullptr);

  // Fills menu: playbackAction (the window's start and stop) first.
  void fill(QMenu* menu, QAction* playbackAction);
  // Paces the controller as the settings say.
  void loadSettings();
  // The actions follow the replay: Pause only while one runs, Faster and
  // Slower to the ends of the speeds offered.
  void update();
  // A replay key; true when it was taken.
  bool handleKey(const QKeyEvent& event);

  void togglePause();
  void changeSpeed(int steps);
  void setLongestWait(std::int64_t ms);
  void skipWait();

 private:
  PlaybackController& playback_;
  IniFile& settings_;
  Hooks hooks_;
  QAction* pauseAction_ = nullptr;
  QAction* fasterAction_ = nullptr;
  QAction* slowerAction_ = nullptr;
  std::map<std::int64_t, QAction*> longestWaitActions_;  // by ms, 0: off
};

}  // namespace kesh
