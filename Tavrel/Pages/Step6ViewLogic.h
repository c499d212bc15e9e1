#pragma once

// Page 8, playback and hand-off: the page's logic. On activation it loads
// the latest recording (the recording folder and file name) into a player,
// paused at its start, and gives the drag field the file; it keeps the
// time labels up to date ("%d:%02d:%02d", every 0.1 s while a player is
// loaded, after every time jump and on loading), seeks 5 s forward or back
// and to either end, hides the hint label over the picture while playing,
// and hands the recording to outside applications (Step6Handoff). Finish
// asks "MSG_EXIT" and ends the program on OK; Back goes to the recording
// page of the device found. Leaving the page drops its player; the player
// view keeps showing it until the next activation gives it a new one.
//
// Main thread only. The outlets, the players and the hand-off's services
// are borrowed and must outlive the logic.

#include "Platform/app/notification_center.h"
#include "Platform/media/media_time.h"
#include "Tavrel/Pages/Handoff/Step6Handoff.h"
#include "Tavrel/Pages/PlaybackPlayer.h"
#include "Tavrel/Wizard/BaseViewLogic.h"
#include "Tavrel/Wizard/TamrinoMainLogic.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// What the logic shows on the page's widgets.
class Step6Outlets {
public:
    virtual ~Step6Outlets() = default;
    virtual void setTimeText(const std::string &text) = 0;     // mTimeText
    virtual void setDurationText(const std::string &text) = 0; // mDurationText
    virtual void setHintShown(bool shown) = 0;                 // infoText
    // The drag field's file; nullopt for none.
    virtual void setDragFile(const std::optional<std::string> &path) = 0;
};

// The hint label's height reduction and font size (pixels) by the user's
// first language, tested by "contains" in this order: "fr" 155 / 20; "es"
// or "pt" 160 / 20; "de" 145 / 18; any other 160 / 20.
struct HintLabelStyle {
    int heightReduction;
    int fontSize;
};
HintLabelStyle hintLabelStyle(std::string_view language);

class Step6ViewLogic : public BaseViewLogic {
public:
    struct Services {
        Step6Outlets &outlets;
        PlaybackPlayers &players;
        HandoffServices handoff;
        // The user's videos folder (an older video editor's event folder).
        std::filesystem::path moviesFolder;
    };

    explicit Step6ViewLogic(Services services);
    ~Step6ViewLogic() override;

    // ---- The page contract -------------------------------------------------
    void onSetActive() override;
    void onKillActive() override;
    void onDoNext() override;
    void onDoBack() override;
    int32_t getBackViewID() override;

    // ---- The page's buttons ------------------------------------------------
    void onPlay();
    void onStop();
    void onForward();
    void onBackward();
    void onFirst();
    void onEnd();
    void oniMovie();
    void oniTunes();
    void oniDVD();
    void onSaveAsFile();

    // ---- The player --------------------------------------------------------
    // Loads the file into the page's player, paused, volume 1.0 (the
    // player's item replaced, or a new player made and put on show). A file
    // that does not play leaves the page without a new player.
    bool readFromURL(const std::string &path);
    // Removes the time observer and drops the player.
    void releasePlayer();
    PlaybackPlayer *player() const { return mPlayer.get(); }

    // Seconds; 0 without a player.
    float getCurrentTime() const;
    float getPlayerDuration() const;
    // "%d:%02d:%02d": hours (not limited, not padded), minutes, seconds.
    static std::string getStringTime(uint64_t seconds);
    void updatePlayTime();
    void updateDurationTime();

    // The latest recording: the recording folder and file name.
    HandoffRecording recording();
    Step6Handoff &handoff() { return mHandoff; }

private:
    void addPeriodicTimeObserver();
    void removeBoundaryTimeObserver();
    void addCallbackFunctions();
    void clearCallbackFunctions();
    void movieDidEndCallBack();
    void moviePlayingCallBack();
    void seekToSeconds(float seconds);

    Step6Outlets &mOutlets;
    PlaybackPlayers &mPlayers;
    Step6Handoff mHandoff;
    std::shared_ptr<PlaybackPlayer> mPlayer; // none while the page is inactive
    PlaybackPlayer::TimeObserver timeObserverToken = 0;
    platform::ObserverRegistration mDidEndObservation;
    platform::ObserverRegistration mTimeJumpedObservation;
};

} // namespace tavrel
