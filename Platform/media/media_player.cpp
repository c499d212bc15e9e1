/*
 * Plays one item at a time through a PlaybackEngine, with a sound output that is kept from item to
 * item. MediaPlayerItem::create proves that a file decodes before a player gets it. The engine
 * reports to MediaPlayer::Listener, which works on the PlayerObservers shared with the player and
 * sends notices, seek completions and observer blocks to the main thread. Those calls hold the
 * shared state weakly and do nothing once the player is gone. The engine is given listener and
 * sound output by reference, so it must end before either does.
 */
#include "Platform/media/media_player.h"

#include "Platform/app/main_thread.h"
#include "Platform/app/notification_center.h"
#include "Platform/media/ffmpeg_decoding.h"
#include "Platform/media/media_log.h"
#include "Platform/media/playback_engine.h"
#include "Platform/media/player_sound_output.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

constexpr int32_t kNanosecondTimescale = 1000000000;

MediaTime fromNs(int64_t nanoseconds) {
    return makeMediaTime(nanoseconds, kNanosecondTimescale);
}

int64_t toNs(MediaTime time) {
    // An invalid time counts as 0: a seek to it goes to the start, and as an observer interval it
    // is refused.
    return time.isValid() ? rescaleTime(time, 1, kNanosecondTimescale) : 0;
}

int64_t durationNsOf(const MediaInput &input) {
    // The container's duration is in microseconds: 2,500,000 becomes 2,500,000,000 ns. Without
    // one, the longest stream duration is used, and 0 when no stream has one either.
    if (input.format->duration != AV_NOPTS_VALUE && input.format->duration > 0)
        return input.format->duration * 1000;
    int64_t longest = 0;
    for (const AVStream *stream : {input.video(), input.audio()})
        if (stream && stream->duration != AV_NOPTS_VALUE)
            longest = std::max(longest, nanosecondsOf(stream->duration, stream->time_base));
    return longest;
}

} // namespace

// --- Item ---

std::shared_ptr<MediaPlayerItem> MediaPlayerItem::create(const std::string &path,
                                                         std::string *error) {
    std::string reason;
    std::shared_ptr<MediaPlayerItem> item(new MediaPlayerItem);
    item->mPath = path;
    std::unique_ptr<MediaInput> input = openMediaInput(path, &reason);
    if (input && input->video()) {
        CodecContextPtr decoder = openDecoder(input->video(), 1, &reason);
        // Opening a decoder proves little, so the first picture is decoded as a trial. If that
        // fails, the input is dropped, which also skips the audio check below and rejects the
        // file.
        if (decoder && decodePictureAt(*input, decoder.get(), 0, &reason)) {
            const AVCodecParameters *parameters = input->video()->codecpar;
            item->mWidth = parameters->width;
            item->mHeight = parameters->height;
            const AVRational pixelAspect =
                av_guess_sample_aspect_ratio(input->format.get(), input->video(), nullptr);
            // An unknown pixel aspect has a numerator of 0 and counts as square. With 16:15
            // pixels, 720 x 576 gives 720 * 16 / 15 / 576, about 1.333.
            const double aspect = pixelAspect.num > 0 ? av_q2d(pixelAspect) : 1.0;
            item->mDisplayAspect = item->mHeight > 0 ? item->mWidth * aspect / item->mHeight : 0.0;
        } else {
            input.reset();
        }
    }
    if (input && input->audio()) {
        // Sound that does not decode leaves the pictures to play alone.
        std::string audioReason;
        // The decoder is opened only as a test and freed at once. Its failure rejects the file
        // only when there is no video to play.
        item->mHasAudio = openDecoder(input->audio(), 1, &audioReason) != nullptr;
        if (!item->mHasAudio && !item->hasVideo()) {
            reason = audioReason;
            input.reset();
        }
    }
    if (!input) {
        mediaLog("MediaPlayerItem: \"%s\" does not play: %s", path.c_str(), reason.c_str());
        if (error)
            *error = reason;
        return nullptr;
    }
    item->mDuration = fromNs(durationNsOf(*input));
    return item;
}

// --- Observers and seeks, shared with the calls waiting for the main thread ---

struct PlayerObservers {
    // One registered block with its schedule. intervalNs must be above 0, since advance divides by
    // it; addPeriodicTimeObserverForInterval refuses anything else. While a call is waiting, newer
    // times only overwrite latestNs, so a busy main thread gets one call with the latest time
    // instead of a backlog.
    struct Observer {
        MediaPlayer::TimeObserver token = 0;
        int64_t intervalNs = 0;
        MediaPlayer::TimeObserverBlock block;
        int64_t nextNs = 0;   // the next time it is due while playing
        int64_t latestNs = 0; // the time it is to be called with
        bool posted = false;  // a call waits for the main thread
    };

    std::mutex lock; // guards everything below
    std::vector<std::shared_ptr<Observer>> observers;
    MediaPlayer::TimeObserver nextToken = 1;
    uint64_t seekGeneration = 0; // the seek whose completion waits; 0 for none
    MediaPlayer::SeekCompletion completion;

    // Hands the time to the observers that are due (all of them when
    // `always`), each at most one call waiting at a time. Any thread.
    static void advance(const std::shared_ptr<PlayerObservers> &self, int64_t positionNs,
                        bool always) {
        std::vector<std::shared_ptr<Observer>> post;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            for (const std::shared_ptr<Observer> &observer : self->observers) {
                // The second test catches jumps backwards. With an interval of 500 ms and the next
                // mark at 1,000, a position of 1,000 or more is due, and so is one below 500; from
                // 500 up to 1,000 nothing happens.
                const bool due = always || positionNs >= observer->nextNs ||
                                 positionNs < observer->nextNs - observer->intervalNs;
                if (!due)
                    continue;
                // The next mark lies strictly after the position: both 1,000 and 1,200 ms lead to
                // 1,500. Marks that were jumped over are not made up for.
                observer->nextNs = (positionNs / observer->intervalNs + 1) * observer->intervalNs;
                observer->latestNs = positionNs;
                if (!observer->posted) {
                    observer->posted = true;
                    post.push_back(observer);
                }
            }
        }
        std::weak_ptr<PlayerObservers> weak = self;
        for (const std::shared_ptr<Observer> &observer : post) {
            // The call carries the token and looks the observer up again on the main thread, so
            // one removed in the meantime is not found and its block does not run.
            runOnMainThread([weak, token = observer->token] {
                std::shared_ptr<PlayerObservers> alive = weak.lock();
                if (!alive)
                    return;
                MediaPlayer::TimeObserverBlock block;
                int64_t time = 0;
                {
                    std::lock_guard<std::mutex> guard(alive->lock);
                    for (const std::shared_ptr<Observer> &o : alive->observers) {
                        if (o->token == token) {
                            o->posted = false;
                            block = o->block;
                            time = o->latestNs;
                        }
                    }
                }
                // The block runs from a copy with the lock released, because it may add or remove
                // observers, and those methods take the same lock.
                if (block)
                    block(fromNs(time));
            });
        }
    }
};

// The engine's reports, turned into the player's notices and observer calls.
class MediaPlayer::Listener final : public PlaybackEngine::Listener {
public:
    Listener(std::shared_ptr<PlayerObservers> observers, const void *item)
        : mObservers(std::move(observers)), mItem(item) {}

    void engineDidSeek(uint64_t generation, int64_t positionNs) override {
        SeekCompletion completion;
        {
            std::lock_guard<std::mutex> guard(mObservers->lock);
            if (generation != mObservers->seekGeneration)
                return; // loading, or a seek overtaken by a later one
            // Clearing the generation and moving the completion out under the lock ensures that
            // the completion is handed over only once.
            mObservers->seekGeneration = 0;
            completion = std::move(mObservers->completion);
        }
        std::weak_ptr<PlayerObservers> weak = mObservers;
        runOnMainThread([weak, item = mItem, completion = std::move(completion)] {
            if (!weak.lock())
                return;
            NotificationCenter::defaultCenter().post(MediaPlayerItemTimeJumpedNotification, item);
            if (completion)
                completion(true);
        });
        // A seek can land anywhere, so all observers are told the new position whether or not a
        // mark was passed.
        PlayerObservers::advance(mObservers, positionNs, true);
    }

    void engineDidPlayToEnd(int64_t positionNs) override {
        // Queued ahead of the end notice, so that observers are offered the final position first.
        PlayerObservers::advance(mObservers, positionNs, true);
        std::weak_ptr<PlayerObservers> weak = mObservers;
        runOnMainThread([weak, item = mItem] {
            if (weak.lock())
                NotificationCenter::defaultCenter().post(
                    MediaPlayerItemDidPlayToEndTimeNotification, item);
        });
    }

    void engineTimeDidAdvance(int64_t positionNs) override {
        PlayerObservers::advance(mObservers, positionNs, false);
    }

private:
    const std::shared_ptr<PlayerObservers> mObservers;
    const void *const mItem; // the notices' sender
};

// --- Player ---

MediaPlayer::MediaPlayer()
    : mSound(std::make_unique<PlayerSoundOutput>()),
      mObservers(std::make_shared<PlayerObservers>()) {}

MediaPlayer::~MediaPlayer() {
    // Ends the engine while the listener and the sound output still exist, whatever order the
    // members are destroyed in.
    mEngine.reset();
}

std::shared_ptr<MediaPlayer> MediaPlayer::create(MediaPlayerItemRef item) {
    if (!item)
        return nullptr;
    std::shared_ptr<MediaPlayer> player(new MediaPlayer);
    // Comes before startEngine, because the engine is built on the sound output. A failure here is
    // only logged and the item plays silently.
    player->openSoundFor(*item);
    std::string reason;
    if (!player->startEngine(std::move(item), &reason)) {
        mediaLog("MediaPlayer: cannot play: %s", reason.c_str());
        return nullptr;
    }
    return player;
}

std::shared_ptr<MediaPlayer> MediaPlayer::createWithPath(const std::string &path,
                                                         std::string *error) {
    MediaPlayerItemRef item = MediaPlayerItem::create(path, error);
    return item ? create(std::move(item)) : nullptr;
}

// The default output, found once, for the first item with sound.
void MediaPlayer::openSoundFor(const MediaPlayerItem &item) {
    std::string reason;
    if (item.hasAudio() && !mSound->isOpen() && !mSound->open(&reason))
        mediaLog("MediaPlayer: \"%s\" plays without sound: %s", item.path().c_str(),
                 reason.c_str());
}

bool MediaPlayer::startEngine(MediaPlayerItemRef item, std::string *reason) {
    // The old engine must end before the next line destroys the listener it reports to. The
    // listener also takes the item's address before the item is moved into mItem.
    mEngine.reset();
    mListener = std::make_unique<Listener>(mObservers, item.get());
    mItem = std::move(item);
    auto engine = std::make_unique<PlaybackEngine>(mItem, *mSound, *mListener);
    if (!engine->start(reason)) {
        // On failure the player is left with neither item nor engine; the other methods test
        // mEngine and treat this as nothing to play.
        mItem.reset();
        return false;
    }
    mEngine = std::move(engine);
    // The sink belongs to the player and is handed to each new engine, so it survives a change of
    // item.
    mEngine->setSink(mSink);
    return true;
}

MediaPlayerItemRef MediaPlayer::currentItem() const {
    return mItem;
}

bool MediaPlayer::replaceCurrentItemWithPlayerItem(MediaPlayerItemRef item) {
    // Read before the engine goes, so that the new item can go on playing if the old one was.
    const bool playing = mEngine && mEngine->isPlaying();
    mEngine.reset();
    mItem.reset();
    SeekCompletion unfinished;
    {
        std::lock_guard<std::mutex> guard(mObservers->lock);
        // The old engine can no longer report this seek, so its completion is taken out here and
        // called with false instead of being left waiting.
        unfinished = std::move(mObservers->completion);
        mObservers->seekGeneration = 0;
    }
    if (unfinished)
        runOnMainThread([unfinished = std::move(unfinished)] { unfinished(false); });
    // No item is a valid request: the player is emptied and the call succeeds.
    if (!item)
        return true;
    openSoundFor(*item);
    std::string reason;
    if (!startEngine(std::move(item), &reason)) {
        mediaLog("MediaPlayer: cannot play: %s", reason.c_str());
        return false;
    }
    if (playing)
        play();
    return true;
}

void MediaPlayer::play() {
    if (!mEngine)
        return;
    std::string reason;
    // The output is started only when there is sound to play and it asks for it. If it does not
    // start, playback goes ahead regardless.
    if (mEngine->playsSound() && mSound->wantsSound() && !mSound->start(&reason))
        mediaLog("MediaPlayer: the sound output does not start: %s", reason.c_str());
    mEngine->setPlaying(true);
    // Tells every observer at once, so a display follows play and pause without waiting for the
    // next mark.
    PlayerObservers::advance(mObservers, mEngine->positionNs(), true);
}

void MediaPlayer::pause() {
    if (!mEngine)
        return;
    mEngine->setPlaying(false);
    PlayerObservers::advance(mObservers, mEngine->positionNs(), true);
}

float MediaPlayer::rate() const {
    return mEngine && mEngine->isPlaying() ? 1.0f : 0.0f;
}

void MediaPlayer::setVolume(float volume) {
    // Values outside the range are pulled in, so 1.5 is both stored and applied as 1.0.
    volume = std::clamp(volume, 0.0f, 1.0f);
    mVolume = volume;
    mSound->setVolume(volume);
}

float MediaPlayer::volume() const {
    return mVolume;
}

void MediaPlayer::seekToTime(MediaTime time, SeekCompletion completion) {
    SeekCompletion overtaken;
    // The generation is recorded under the lock before the engine is asked to seek, so even an
    // immediate report finds it. If seek 8 follows seek 7 before that is done, 7's completion gets
    // false, 7's report is ignored and 8's report completes with true.
    const uint64_t generation = PlaybackEngine::newGeneration();
    {
        std::lock_guard<std::mutex> guard(mObservers->lock);
        overtaken = std::move(mObservers->completion);
        mObservers->completion = mEngine ? std::move(completion) : SeekCompletion();
        mObservers->seekGeneration = mEngine ? generation : 0;
    }
    // Without an engine the completion was not moved above and no report will come, so it is
    // answered with false.
    if (!mEngine && completion)
        overtaken = std::move(completion);
    if (overtaken)
        runOnMainThread([overtaken = std::move(overtaken)] { overtaken(false); });
    if (mEngine)
        mEngine->seek(generation, toNs(time));
}

MediaTime MediaPlayer::currentTime() const {
    return fromNs(mEngine ? mEngine->positionNs() : 0);
}

MediaPlayer::TimeObserver MediaPlayer::addPeriodicTimeObserverForInterval(MediaTime interval,
                                                                          TimeObserverBlock block) {
    const int64_t intervalNs = toNs(interval);
    // Tokens start at 1, so 0 can mean that nothing was registered, and removing 0 matches no
    // observer.
    if (intervalNs <= 0 || !block)
        return 0;
    auto observer = std::make_shared<PlayerObservers::Observer>();
    observer->intervalNs = intervalNs;
    observer->block = std::move(block);
    const int64_t position = mEngine ? mEngine->positionNs() : 0;
    // The first call falls on the next multiple of the interval, not one interval from now: at
    // 1,200 ms with an interval of 500 that is 1,500.
    observer->nextNs = (position / intervalNs + 1) * intervalNs;
    std::lock_guard<std::mutex> guard(mObservers->lock);
    observer->token = mObservers->nextToken++;
    mObservers->observers.push_back(observer);
    return observer->token;
}

void MediaPlayer::removeTimeObserver(TimeObserver observer) {
    std::lock_guard<std::mutex> guard(mObservers->lock);
    auto &list = mObservers->observers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto &o) { return o->token == observer; }),
               list.end());
}

void MediaPlayer::setFrameSink(PlayerFrameSink *sink) {
    // Remembered even without an engine, since startEngine passes it to the next one.
    mSink = sink;
    if (mEngine)
        mEngine->setSink(sink);
}

void MediaPlayer::setOutputTapForTesting(OutputTap tap) {
    // An empty tap is passed on as empty; wrapped in the lambda below it would look like a set one
    // and be called.
    if (!tap) {
        mSound->setTap({});
        return;
    }
    mSound->setTap([tap = std::move(tap)](const float *samples, uint32_t frames, uint32_t channels,
                                          double sampleRate, std::chrono::nanoseconds cycleTime) {
        tap(samples, frames, channels, sampleRate, cycleTime.count());
    });
}

} // namespace platform
