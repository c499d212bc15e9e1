/*
 * Runs one capture session whose inputs change with the selected devices while its three outputs
 * stay. Device changes are made inside a configuration bracket, so the session takes each as one
 * step. Samples arrive on the movie output's delivery thread and go through mMP4Delegater to the
 * current receiver, while the writer is told their formats in either case. Pre-recordings are
 * tracked by path in mPreRecordingFiles, from startPreRecording until the finish event removes
 * their files and reports the end.
 */
#include "Tavrel/Pages/PageCaptureSession.h"

#include "Tavrel/Pages/PreRecordingFile.h"

#include <algorithm>

namespace tavrel {

using platform::CaptureConnectionRef;
using platform::CaptureDeviceInput;
using platform::CaptureDeviceRef;
using platform::CaptureError;
using platform::CaptureMediaType;
using platform::CaptureSessionPreset;

namespace {

// With the sound's rate this aims at 4,194,304 + 131,072 = 4,325,376 bit/s, or 540,672 bytes a
// second: about 32 MB for a minute of film.
constexpr int64_t kMovieVideoBitRate = 4194304;
constexpr int64_t kMovieAudioBitRate = 131072;
constexpr double kMovieAudioSampleRate = 48000.0;
constexpr uint32_t kMovieAudioChannels = 2;

// A muxed device delivers picture and sound in one stream, so it counts as a sound source too. A
// null device provides none.
bool providesAudio(const CaptureDeviceRef &device) {
    return device && (device->hasMediaType(CaptureMediaType::Audio) ||
                      device->hasMediaType(CaptureMediaType::Muxed));
}

bool listed(const std::vector<CaptureDeviceRef> &devices, const CaptureDeviceRef &device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// Opens the bracket and closes it however the step ends.
class ConfigurationBracket {
public:
    explicit ConfigurationBracket(platform::CaptureSession &session) : mSession(session) {
        mSession.beginConfiguration();
    }
    // Runs on early returns as well, so no path can leave the session with an open configuration.
    ~ConfigurationBracket() { mSession.commitConfiguration(); }
    // A copy would commit the same configuration a second time.
    ConfigurationBracket(const ConfigurationBracket &) = delete;
    ConfigurationBracket &operator=(const ConfigurationBracket &) = delete;

private:
    platform::CaptureSession &mSession;
};

} // namespace

PageCaptureSession::PageCaptureSession(PreRecordingEnd onPreRecordingEnd)
    : mOnPreRecordingEnd(std::move(onPreRecordingEnd)), mMP4Writer(std::make_unique<MP4Writer>()),
      mAudioInputVolmeControl(std::make_unique<ERInputVolumeControl>()),
      mMovieFileOutput(std::make_shared<platform::CaptureMovieFileOutput>()),
      mAudioPreviewOutput(std::make_shared<platform::CaptureAudioPreviewOutput>()),
      mPreviewSink(std::make_shared<platform::CaptureVideoPreviewSink>()) {
    // The receiver is set before this object becomes the sample delegate, so a delivered sample
    // finds one.
    mMP4Delegater = mMP4Writer.get();
    mMovieFileOutput->setSampleBufferDelegate(this);
    mAudioPreviewOutput->setVolume(0.0f);
    const ConfigurationBracket bracket(mSession);
    mSession.addOutput(mMovieFileOutput);
    mSession.addOutput(mAudioPreviewOutput);
    mSession.addOutput(mPreviewSink);
}

PageCaptureSession::~PageCaptureSession() {
    // A pre-recording this ends is nobody's news; its files still go.
    mClosing = true;
    // No sample reaches the writer from here on.
    mMovieFileOutput->setSampleBufferDelegate(nullptr);
    {
        // The inner scope commits the removal of both inputs before the recording is stopped
        // below.
        const ConfigurationBracket bracket(mSession);
        removeInput(mVideoDeviceInput);
        removeInput(mAudioDeviceInput);
    }
    // This may bring a last finish event, which still needs mFilesLock and mPreRecordingFiles;
    // that is why the output is released here in the body, while those members are alive.
    mMovieFileOutput->stopRecording();
    mSession.removeOutput(mMovieFileOutput);
    // Waits for the output's events: a pre-recording's end removes its files.
    mMovieFileOutput.reset();
    mSession.removeOutput(mAudioPreviewOutput);
    mAudioPreviewOutput.reset();
    mSession.removeOutput(mPreviewSink);
    mPreviewSink->clear();
    mSession.stopRunning();
}

// ---- Devices ------------------------------------------------------------------

CaptureDeviceRef PageCaptureSession::selectedVideoDevice() const {
    return mVideoDeviceInput ? mVideoDeviceInput->device() : nullptr;
}

CaptureDeviceRef PageCaptureSession::selectedAudioDevice() const {
    return mAudioDeviceInput ? mAudioDeviceInput->device() : nullptr;
}

bool PageCaptureSession::selectedVideoDeviceProvidesAudio() const {
    return providesAudio(selectedVideoDevice());
}

// Takes the member itself by reference, so the session's input and the selection go together and
// selectedVideoDevice or selectedAudioDevice then returns nullptr. Callers hold a
// ConfigurationBracket.
void PageCaptureSession::removeInput(platform::CaptureDeviceInputRef &input) {
    if (!input)
        return;
    mSession.removeInput(input);
    input.reset();
}

std::optional<CaptureError> PageCaptureSession::setSelectedVideoDevice(CaptureDeviceRef device) {
    const ConfigurationBracket bracket(mSession);
    removeInput(mVideoDeviceInput);
    if (!device)
        return std::nullopt;
    // The preset follows the device asked for and is set before its input is made, so it stays
    // changed even when the input then fails.
    mSession.setSessionPreset(device->supportsSessionPreset(CaptureSessionPreset::Preset640x480)
                                  ? CaptureSessionPreset::Preset640x480
                                  : CaptureSessionPreset::High);
    std::optional<CaptureError> failure;
    CaptureError error;
    if (auto input = CaptureDeviceInput::create(device, &error);
        input && mSession.canAddInput(input)) {
        mSession.addInput(input);
        mVideoDeviceInput = std::move(input);
    } else {
        failure = error;
    }
    // Together with the check in setSelectedAudioDevice this keeps the session to one source of
    // sound: with a microphone selected, choosing a muxed camera drops the microphone.
    if (providesAudio(device))
        removeInput(mAudioDeviceInput);
    return failure;
}

std::optional<CaptureError> PageCaptureSession::setSelectedAudioDevice(CaptureDeviceRef device) {
    const ConfigurationBracket bracket(mSession);
    removeInput(mAudioDeviceInput);
    // The old input is already gone at this point. A device refused because the video device
    // brings its own sound also gives nullopt, so only selectedAudioDevice() tells whether the
    // device was taken.
    if (!device || selectedVideoDeviceProvidesAudio())
        return std::nullopt;
    CaptureError error;
    auto input = CaptureDeviceInput::create(device, &error);
    if (!input)
        return error;
    if (!device->supportsSessionPreset(mSession.sessionPreset()))
        mSession.setSessionPreset(CaptureSessionPreset::High);
    mSession.addInput(input);
    mAudioDeviceInput = std::move(input);
    return std::nullopt;
}

// An empty list clears the selection of its kind. With nothing selected there is nothing to look
// up, and the bracket closes without a change.
void PageCaptureSession::clearSelectionsNotIn(const std::vector<CaptureDeviceRef> &videoDevices,
                                              const std::vector<CaptureDeviceRef> &audioDevices) {
    const ConfigurationBracket bracket(mSession);
    if (mVideoDeviceInput && !listed(videoDevices, mVideoDeviceInput->device()))
        removeInput(mVideoDeviceInput);
    if (mAudioDeviceInput && !listed(audioDevices, mAudioDeviceInput->device()))
        removeInput(mAudioDeviceInput);
}

// ---- Settings and levels --------------------------------------------------------

void PageCaptureSession::setRecordingFormat2(int32_t width, int32_t height) {
    // The settings go to the connections that exist at the time of the call, and the size is not
    // kept here. After a change of inputs, call this again to be sure that the new connections
    // have it.
    if (const CaptureConnectionRef video =
            mMovieFileOutput->connectionWithMediaType(CaptureMediaType::Video)) {
        platform::VideoSettings settings;
        settings.width = width;
        settings.height = height;
        settings.averageBitRate = kMovieVideoBitRate;
        mMovieFileOutput->setOutputSettings(video, settings);
    }
    if (const CaptureConnectionRef audio =
            mMovieFileOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        platform::AudioSettings settings;
        settings.formatID = kAudioFormatMPEG4AAC;
        settings.bitRate = kMovieAudioBitRate;
        settings.sampleRate = kMovieAudioSampleRate;
        settings.numberOfChannels = kMovieAudioChannels;
        mMovieFileOutput->setOutputSettings(audio, settings);
    }
}

// Sets the gain on the channels present now; it is not remembered for a sound input selected
// later.
void PageCaptureSession::setAudioGain(float gain) {
    if (const CaptureConnectionRef audio =
            mMovieFileOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        for (const auto &channel : audio->audioChannels())
            channel->setVolume(gain);
    }
    mAudioPreviewOutput->setVolume(gain);
}

std::vector<float> PageCaptureSession::audioChannelPowerLevels() const {
    std::vector<float> levels;
    if (const CaptureConnectionRef audio =
            mMovieFileOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        // One level per channel, in the connection's channel order; the list is empty without a
        // sound connection.
        for (const auto &channel : audio->audioChannels())
            levels.push_back(channel->averagePowerLevel());
    }
    return levels;
}

std::vector<float> PageCaptureSession::audioChannelVolumes() const {
    std::vector<float> volumes;
    if (const CaptureConnectionRef audio =
            mMovieFileOutput->connectionWithMediaType(CaptureMediaType::Audio)) {
        for (const auto &channel : audio->audioChannels())
            volumes.push_back(channel->volume());
    }
    return volumes;
}

// ---- Samples ----------------------------------------------------------------------

void PageCaptureSession::setMP4WriteDelegate(MP4WritereDelegate *receiver) {
    // The swap is atomic but does not wait for the delivery thread: a sample already on its way
    // may still reach the former receiver, which must therefore stay alive until that call is
    // over.
    mMP4Delegater = receiver ? receiver : mMP4Writer.get();
}

MP4WritereDelegate *PageCaptureSession::mp4delegater() const {
    return mMP4Delegater;
}

void PageCaptureSession::captureOutputDidOutputSampleBuffer(platform::CaptureMovieFileOutput *,
                                                            const platform::SampleBufferRef &sample,
                                                            const CaptureConnectionRef &) {
    // Read once, so the null check and the call below use the same receiver even if the main
    // thread changes it in between.
    MP4WritereDelegate *receiver = mMP4Delegater;
    if (!sample || !receiver)
        return;
    if (sample->mediaType() == platform::MediaType::Video) {
        // The format goes to the writer even when another receiver takes the samples, and before
        // the sample, so the writer knows it when the sample arrives.
        mMP4Writer->setVideoFormatDescriptionRef(sample->videoFormatDescription());
        receiver->addVideoSample(sample);
    } else {
        mMP4Writer->setAudioFormatDescriptionRef(sample->audioFormatDescription());
        receiver->addAudioSample(sample);
    }
}

// ---- Pre-recordings ---------------------------------------------------------------

void PageCaptureSession::startPreRecording(const std::string &path) {
    {
        // The path is listed before the recording starts because the finish event comes on another
        // thread and may be quick; an unlisted path would be ignored there and its files left
        // behind. The lock is released before the output is called.
        std::lock_guard<std::mutex> lock(mFilesLock);
        mPreRecordingFiles.insert(path);
    }
    mMovieFileOutput->startRecordingToOutputFileURL(path, this);
}

void PageCaptureSession::captureOutputDidStartRecordingToOutputFileAtURL(
    platform::CaptureMovieFileOutput *output, const std::string &,
    const std::vector<CaptureConnectionRef> &) {
    // Its first samples are in: that is all a pre-recording is for.
    output->stopRecording();
}

void PageCaptureSession::captureOutputDidFinishRecordingToOutputFileAtURL(
    platform::CaptureMovieFileOutput *, const std::string &path,
    const std::vector<CaptureConnectionRef> &, const CaptureError *error) {
    {
        std::lock_guard<std::mutex> lock(mFilesLock);
        // Erasing claims the path, so a second report of the same end does nothing.
        if (mPreRecordingFiles.erase(path) == 0)
            return; // not one of ours
    }
    // The lock is no longer held here, so the callback may take its time or lead to another
    // startPreRecording without a deadlock. The files go first, so the path is free when the page
    // hears of the end.
    removePreRecordingFiles(path);
    if (!mClosing && mOnPreRecordingEnd)
        mOnPreRecordingEnd(path, error ? std::optional<CaptureError>(*error) : std::nullopt);
}

} // namespace tavrel
