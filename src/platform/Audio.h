#pragma once
// Audio sources as data: plays are counted (there is no sound device in the engine layer).

#include <string>

#include "platform/Scene.h"

namespace tether {

class AudioSource : public Component {
  public:
    std::string clip;  // name of the clip, for logs and summaries
    float volume = 1.0f;

    void Play();
    int PlayCount() const { return _playCount; }
    double LastPlayTime() const { return _lastPlayTime; }

  private:
    int _playCount = 0;
    double _lastPlayTime = -1.0;
};

}  // namespace tether
