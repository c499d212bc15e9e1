/*
 * Runs the recorder from the choice of an input to the closing of the MP3 file. Samples come from
 * a system input or the TQ500, are cut into float slices by mChain, and pass in runChain through
 * the analyzer and the noise reduction to mAudioPipe, which feeds the output device, and to the
 * encoder. Settings, device changes, start and stop, and two repeating timers (meters and
 * recording status) work around that flow. They share mChain, mAudioPipe and the processing
 * objects with it, so a change of input stops audio, sets these up for the new format and starts
 * audio again.
 */
#include "Sondel/Controller/SondelController.h"

#include "Platform/app/localization.h"
#include "Platform/app/string_format.h"
#include "Platform/capture/capture_types.h"
#include "Sondel/AHLAudioDeviceSearch.h"
#include "Tavrel/Common/RecordingNames.h"
#include "Tavrel/Device/RKDevice.h"

#include <filesystem>
#include <system_error>

namespace sondel {

namespace {

using namespace std::chrono_literals;

constexpr auto kMeterInterval = 150ms;
constexpr auto kStatusInterval = 1s;
constexpr uint32_t kM4aBitRate = 128000;

// Serves input and output devices alike. A missing device or stream gives an all-zero description,
// for which AudioChainBuffer::chainFormat returns the all-zero chain format, so no slices are
// made.
template <class Device> AudioStreamBasicDescription streamFormat(const Device &device) {
    if (!device)
        return {};
    const std::shared_ptr<AHLAudioStream> stream = device->stream();
    return stream ? stream->basicDescription() : AudioStreamBasicDescription{};
}

} // namespace

// For 3725 seconds of a 7200-second limit at 16 KB a second the texts are "01:02:05", "51%"
// (372500 / 7200, rounded down) and "59600 KB".
RecordStatus recordStatus(int32_t elapsed, int32_t limit, int byteRateKB) {
    RecordStatus status;
    status.time = platform::stringWithFormat("%02ld:%02ld:%02ld", static_cast<long>(elapsed / 3600),
                                             static_cast<long>((elapsed / 60) % 60),
                                             static_cast<long>(elapsed % 60));
    // The product is taken in 64 bits so that a long time cannot overflow before the division.
    // Without a positive limit the result is 100.
    const auto percent =
        limit > 0 ? static_cast<int32_t>(static_cast<int64_t>(elapsed) * 100 / limit) : 100;
    // A tick can come after the limit: 65 seconds of 60 make 108, shown as 100.
    const int32_t shown = percent < 101 ? percent : 100;
    status.percent = platform::stringWithFormat("%02d%%", shown);
    status.progress = static_cast<float>(shown);
    status.kilobytes = platform::stringWithFormat("%02d KB", byteRateKB * elapsed);
    return status;
}

// Without channels, left and right keep the defaults of MeterLevels. The bands are copied either
// way, so the frame's band arrays must not be longer than those of the result.
MeterLevels meterLevels(const AudioLevelFrame &frame) {
    MeterLevels levels;
    if (frame.channels >= 1) {
        levels.left = static_cast<float>(frame.level[0]);
        levels.right = static_cast<float>(frame.level[1]);
    }
    std::copy(std::begin(frame.bands[0]), std::end(frame.bands[0]), levels.bandsLeft.begin());
    std::copy(std::begin(frame.bands[1]), std::end(frame.bands[1]), levels.bandsRight.begin());
    return levels;
}

// mProcessing is read from mServices because the parameter has been moved from by then; mServices
// must therefore be declared before it.
SondelController::SondelController(SondelControllerServices services)
    : mServices(std::move(services)), mProcessing(mServices.processing) {}

SondelController::~SondelController() {
    // No notice runs any more once the observers are gone; calls already
    // handed to the main thread find the controller gone.
    deactiveDeviceNofification();
    mAlive.reset();
    doStopTimer();
    deleteRecordingTimer();
    // No IO cycle or TQ500 block may reach a controller being destroyed.
    stopAudio();
    tq500Device.setAudioHook(nullptr, nullptr);
    if (mAudioIn)
        mAudioIn->setDelegate(nullptr);
    if (mAudioOut)
        mAudioOut->setDelegate(nullptr);
}

// The order matters: initAudioDevices needs the saved device name, gain and noise reduction level;
// initFileWriter reads the mAudioIn it chose, and setCurrentAudioInDevice the list and name it
// left. Audio starts last, when the chain has its format.
void SondelController::setUp() {
    loadUserData();
    initAudioDevices();
    initFileWriter();
    setCurrentAudioInDevice();
    activeDeviceNotification();
    doStartTimer();
    startAudio();
}

// Leaves a recording open; closing it is up to closeRecordingAtExit.
void SondelController::releaseAudioController() {
    stopAudio();
    deactiveDeviceNofification();
    doStopTimer();
    writeUserData();
}

// Closes the file without the view updates of stopRecording. The timer goes first, so no status
// tick follows the close.
void SondelController::closeRecordingAtExit() {
    deleteRecordingTimer();
    mProcessing.encoder->CloseMp3File();
}

// --- Settings ---

void SondelController::loadUserData() {
    const std::string defaultFolder = defaultRecordingFolder();
    mSettings = readRecorderSettings(defaultFolder);
    // A saved folder that is neither there nor can be made is replaced by the default, in the
    // preferences as well, so the next start does not try it again.
    if (!makeFolder(mSettings.sondelFolder)) {
        writeRecordingFolderSetting(defaultFolder);
        makeFolder(defaultFolder);
        mSettings.sondelFolder = defaultFolder;
    }
    // Has to follow the reading of the settings, since the limit is computed from their time
    // fields.
    setTotalRecordingTime();
}

void SondelController::writeUserData() {
    writeRecorderSettings(mSettings);
}

bool SondelController::makeFolder(const std::string &path) {
    if (path.empty())
        return false;
    // With an error code the filesystem calls report a failure by their result instead of
    // throwing. create_directories returns false for a folder that already exists, which is why
    // is_directory is asked first.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    return std::filesystem::create_directories(path, error);
}

void SondelController::setRecordingFolder(const std::string &folder) {
    mSettings.sondelFolder = folder;
    writeUserData();
}

// The gain takes effect at once but is not saved here; the next writeUserData stores it.
void SondelController::sliderValueChanged(float amplify) {
    mSettings.audioAmplify = amplify;
    mProcessing.analyzer->SetInputGain(true, amplify);
}

// startAudio and stopAudio test the same flag, so the choice also holds over a restart of the
// audio.
void SondelController::setNoiseReduction(int32_t on) {
    mSettings.bDoNoiseReduction = on;
    if (on != 0)
        mProcessing.noiseReduction->StartReduction();
    else
        mProcessing.noiseReduction->StopReduction();
    writeUserData();
}

void SondelController::setNoiseReductionLevel(int32_t level) {
    mSettings.noiseReductionLevel = level;
    mProcessing.noiseReduction->SetReductionLevel(static_cast<float>(level));
    writeUserData();
}

// Like the two setters below, this changes the record alone: onClickStartRecord saves the indices
// and hands their values to the encoder, so a recording already open keeps its parameters.
void SondelController::setMp3Channel(int32_t index) {
    mSettings.mp3Channel = clampMp3Channel(index);
}

void SondelController::setMp3Samplerate(int32_t index) {
    mSettings.mp3Samplerate = clampMp3Samplerate(index);
}

void SondelController::setMp3Bitrate(int32_t index) {
    mSettings.mp3Bitrate = clampMp3Bitrate(index);
}

// --- Inputs ---

bool SondelController::checkConnectDeviceTQ500() {
    return RKDeviceIsConnected();
}

// The position in mDeviceLists is the index the view is given and sends back to
// audioComboActivated. The TQ500 comes last and has no device object, as tq500Device serves it.
void SondelController::setDeviceLists() {
    mDeviceLists.clear();
    audioInDeviceList = AHLAudioInput::allDevices();
    for (const auto &device : audioInDeviceList)
        mDeviceLists.push_back({device->name(), kDeviceTypeSystem, device});
    if (checkConnectDeviceTQ500())
        mDeviceLists.push_back({TQ500DeviceController::name(), kDeviceTypeTQ500, nullptr});
}

void SondelController::initAudioDevices() {
    const bool connected = checkConnectDeviceTQ500();
    setDeviceLists();
    // The TQ500 is taken if it is connected and the saved name matches it. Otherwise the input
    // with the saved name is tried, then zavrikDevice, then the system's default input.
    const bool wanted = ContainsString(mSettings.audioDevicdName, TQ500DeviceController::name());
    if (connected && wanted) {
        tq500Device.setAudioHook(&SondelController::tq500AudioHook, this);
        mSettings.audioDevicdName = TQ500DeviceController::name();
        bUseTQ500Device = true;
    } else {
        std::shared_ptr<AHLAudioInput> input =
            initWithDeviceName<AHLAudioInput>(mSettings.audioDevicdName);
        if (!input)
            input = zavrikDevice();
        if (!input)
            input = AHLAudioInput::defaultDevice();
        mAudioIn = input;
        if (!mAudioIn)
            return; // no input at all: everything else stays as it was
        // The name of the input really chosen replaces the saved one, so that
        // setCurrentAudioInDevice can find it in the list.
        mSettings.audioDevicdName = mAudioIn->name();
        bUseTQ500Device = false;
    }
    mAudioOut = AHLAudioOutput::defaultDevice();
    if (mAudioIn)
        mAudioIn->setDelegate(this);
    if (mAudioOut)
        mAudioOut->setDelegate(this);
    const AudioStreamBasicDescription input =
        bUseTQ500Device ? TQ500DeviceController::basicDescription() : streamFormat(mAudioIn);
    useInputFormat(input, streamFormat(mAudioOut));
    writeUserData();
}

// Call with audio stopped: it replaces the pipe and reconfigures the chain that the audio
// callbacks use. mChain comes first because the pipe, the analyzer and the encoder are all given
// its resulting format, not the input's own.
void SondelController::useInputFormat(const AudioStreamBasicDescription &input,
                                      const AudioStreamBasicDescription &output) {
    mChain.configure(input);
    const AudioStreamBasicDescription &chain = mChain.format();
    mAudioPipe = RKAudioPipe::initWithInputDescription(chain, output);
    // A stream starts with the fade-in; a recording going on through a
    // change of input does not fall silent for it.
    if (mProcessing.encoder->IsEncoding())
        mProcessing.analyzer->SetStreamFormat(chain);
    else
        mProcessing.analyzer->SetAnalysisFormat(kFadeInMilliseconds, chain);
    mProcessing.analyzer->SetInputGain(true, mSettings.audioAmplify);
    mProcessing.noiseReduction->SetReductionLevel(
        static_cast<float>(mSettings.noiseReductionLevel));
    // With a recording open the encoder converts to the file's format.
    mProcessing.encoder->SetInputFormat(chain);
    mAlignNextPut = true;
}

void SondelController::setCurrentAudioInDevice() {
    std::vector<std::string> names;
    // -1 stands for an empty list. If no entry has the saved name the first is selected; if
    // several have it, the first of them.
    int selected = mDeviceLists.empty() ? -1 : 0;
    bool found = false;
    for (size_t i = 0; i < mDeviceLists.size(); ++i) {
        names.push_back(mDeviceLists[i].Name);
        if (!found && mDeviceLists[i].Name == mSettings.audioDevicdName) {
            selected = static_cast<int>(i);
            found = true;
        }
    }
    if (mView)
        mView->showInputs(names, selected);
}

void SondelController::audioComboActivated(int index) {
    if (index < 0 || static_cast<size_t>(index) >= mDeviceLists.size())
        return;
    // A copy, so that the entry outlives a rebuilding of mDeviceLists during the change.
    const DeviceEntry entry = mDeviceLists[static_cast<size_t>(index)];
    changeToAudioInDevice(entry);
}

// Unlike refreshDevices, a choice by the user ends a recording first. Choosing the input already
// in use changes no setting and just restarts the audio.
void SondelController::changeToAudioInDevice(const DeviceEntry &entry) {
    stopRecording();
    // Must come before bUseTQ500Device and mAudioIn change, because stopAudio goes by them to find
    // the source to stop.
    stopAudio();
    if (entry.Name != mSettings.audioDevicdName &&
        (entry.Type == kDeviceTypeSystem || entry.Type == kDeviceTypeTQ500)) {
        AudioStreamBasicDescription input{};
        if (entry.Type == kDeviceTypeSystem) {
            mAudioIn = entry.Object;
            if (mAudioIn)
                mAudioIn->setDelegate(this);
            mSettings.audioDevicdName = entry.Name;
            input = streamFormat(mAudioIn);
            bUseTQ500Device = false;
        } else {
            tq500Device.setAudioHook(&SondelController::tq500AudioHook, this);
            mSettings.audioDevicdName = TQ500DeviceController::name();
            input = TQ500DeviceController::basicDescription();
            bUseTQ500Device = true;
        }
        useInputFormat(input, streamFormat(mAudioOut));
        writeUserData();
    }
    startAudio();
}

// Chooses again by the saved name, so the present input is kept while it can still be found. A
// recording stays open: useInputFormat then gives the encoder the new chain format.
void SondelController::refreshDevices() {
    stopAudio();
    initAudioDevices();
    setCurrentAudioInDevice();
    startAudio();
}

void SondelController::activeDeviceNotification() {
    if (!mServices.notifications || !observers.empty())
        return;
    // A capture device came (its sound may be a new input), the audio
    // device list changed, or the TQ500 went away.
    for (const char *name : {platform::CaptureDeviceWasConnectedNotification,
                             platform::AHLAudioHardwareDevicesDidChangeNotification,
                             platform::RKDeviceDidDisconnectNotification}) {
        // The handler reaches mServices through this without a test, so the observers must be
        // cleared before the controller goes. The weak pointer covers the inner call, which may
        // still be waiting on the main thread by then.
        observers.emplace_back(
            *mServices.notifications, name, nullptr,
            [this, alive = std::weak_ptr<bool>(mAlive)](const platform::Notification &) {
                mServices.runOnMainThread([this, alive] {
                    if (alive.lock())
                        refreshDevices();
                });
            });
    }
}

void SondelController::deactiveDeviceNofification() {
    observers.clear();
}

void SondelController::startAudio() {
    // A new start may end in a new way, so checkTQ500Session has to look again.
    mTQ500EndHandled = false;
    if (bUseTQ500Device)
        tq500Device.start(); // without a device the chain gets nothing
    else if (mAudioIn)
        mAudioIn->start();
    if (mAudioOut)
        mAudioOut->start();
    if (mSettings.bDoNoiseReduction != 0)
        mProcessing.noiseReduction->StartReduction();
}

// Mirrors startAudio and needs the same bUseTQ500Device, mAudioIn and noise reduction flag that
// were in force at the start.
void SondelController::stopAudio() {
    if (bUseTQ500Device)
        tq500Device.stop();
    else if (mAudioIn)
        mAudioIn->stop();
    if (mAudioOut)
        mAudioOut->stop();
    if (mSettings.bDoNoiseReduction != 0)
        mProcessing.noiseReduction->StopReduction();
}

void SondelController::initFileWriter() {
    m4aWriter = std::make_unique<AudioFileWriter>();
    const AudioStreamBasicDescription format = streamFormat(mAudioIn);
    m4aWriter->setAudioRecordChannels(format.mChannelsPerFrame,
                                      static_cast<uint32_t>(format.mSampleRate), kM4aBitRate);
}

// --- The audio chain ---

void SondelController::audioInputDidReceiveBufferList(AHLAudioInput *, const AudioBufferList *list,
                                                      const AudioTimeStamp *time) {
    if (!list)
        return;
    // Each buffer is a stream of its own to the chain. One of 10,000 frames runs through as slices
    // of 4096, 4096 and 1808, all with the time stamp of the whole list.
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i)
        mChain.slices(list->mBuffers[i], [&](AudioBufferList &slice) { runChain(slice, time); });
}

// Each stage works on the samples the one before left in the slice. The noise reduction takes the
// slice in and then refills it with what it has ready, which can be earlier audio;
// mReductionBacklog counts the bytes put in and not yet taken out.
void SondelController::runChain(AudioBufferList &slice, const AudioTimeStamp *time) {
    AudioBuffer &buffer = slice.mBuffers[0];
    mProcessing.analyzer->DoAnalyze(slice, time);
    if (mAlignNextPut) {
        // The noise reduction still holds bytes of the previous input: a
        // new format's first frame must not start inside one of its frames
        // (a stereo stream would come out with its channels swapped).
        // Frames are 4 or 8 bytes, so the count may wrap.
        mAlignNextPut = false;
        // Not zero here: slices makes no slice for the all-zero chain format, so the remainder
        // below is defined.
        const uint32_t frameBytes = mChain.format().mBytesPerFrame;
        // With 8-byte stereo frames and a backlog of 1028 bytes, 4 bytes lie inside a frame; 4
        // bytes of silence bring the backlog to 1032, a whole number of frames.
        const auto inside = static_cast<uint32_t>(mReductionBacklog % frameBytes);
        if (inside != 0) {
            static const float kSilence[2] = {};
            AudioBufferList pad;
            pad.mNumberBuffers = 1;
            // At most frameBytes - 1 bytes are needed, which the 8 bytes of kSilence cover for
            // mono and stereo float.
            pad.mBuffers[0] = {1, frameBytes - inside, const_cast<float *>(kSilence)};
            mProcessing.noiseReduction->PutAudioBufferList(pad);
            mReductionBacklog += frameBytes - inside;
        }
    }
    mProcessing.noiseReduction->PutAudioBufferList(slice);
    mReductionBacklog += buffer.mDataByteSize;
    // On false neither the pipe nor the encoder gets anything for this slice; its bytes stay
    // counted in the backlog for a later round.
    if (!mProcessing.noiseReduction->GetAudioBufferList(slice))
        return; // not a buffer's worth through the stage yet
    mReductionBacklog -= buffer.mDataByteSize;
    mAudioPipe->receiveInputBufferList(&slice);
    // Writes nothing unless a file is open; a close on the main thread and
    // this exclude each other inside the encoder.
    mProcessing.encoder->EncodeBufferList(&slice);
}

// The output device asks at its own pace; mAudioPipe stands between its requests and the slices
// runChain delivers.
void SondelController::audioOutputDidRequestBufferList(AHLAudioOutput *, AudioBufferList *list,
                                                       const AudioTimeStamp *) {
    if (list && mAudioPipe)
        mAudioPipe->requestOutputBufferList(list);
}

// There is no AHLAudioInput to name here; the null does no harm because the shared handler ignores
// that parameter.
void SondelController::tq500AudioInBufferList(const AudioBufferList *list,
                                              const AudioTimeStamp *time) {
    audioInputDidReceiveBufferList(nullptr, list, time);
}

// Static because the hook is a plain function with a context pointer. The context is the
// controller passed to setAudioHook, which is why the destructor takes the hook away.
void SondelController::tq500AudioHook(void *context, const AudioBufferList *list,
                                      uint64_t totalFrames) {
    // The running frame count stands in the host time: the only field read
    // downstream.
    AudioTimeStamp time;
    time.mHostTime = totalFrames;
    time.mFlags = kAudioTimeStampHostTimeValid;
    static_cast<SondelController *>(context)->tq500AudioInBufferList(list, &time);
}

// --- Recording ---

void SondelController::setTotalRecordingTime() {
    // Call after each change of the time fields: updateRecordStatus and the view go by
    // totalRecodingTime, not by the settings.
    const int32_t total = mSettings.recordTimeSeconds();
    totalRecodingTime = total > 0 ? total : kDayLimitSeconds;
}

// Made anew from the wall clock at each call, so a later call can give another path; stopRecording
// asks the encoder for the path of the open file instead.
std::string SondelController::recordingPath() const {
    const std::string &folder = mSettings.sondelFolder;
    const std::string name =
        ui::getValuableFileName(folder, ui::makeRecordFileName(mServices.wallClock()), "mp3");
    return (std::filesystem::path(folder) / (name + ".mp3")).string();
}

bool SondelController::isRecording() {
    return mProcessing.encoder->IsEncoding();
}

// The time is saved and becomes the limit even if a recording is already running, so a second
// start changes that recording's limit without opening a new file.
void SondelController::onClickStartRecord(int32_t hour, int32_t minute, int32_t second) {
    mSettings.recHour = hour;
    mSettings.recMinute = minute;
    mSettings.recSecond = second;
    writeUserData();
    setTotalRecordingTime();
    CEncoder &encoder = *mProcessing.encoder;
    if (encoder.IsEncoding())
        return;
    // Set before the file is opened. Indices 1, 0 and 4 give two channels, 44100 and 160.
    encoder.SetMp3Params(mp3ChannelCount(mSettings.mp3Channel),
                         mp3SampleRate(mSettings.mp3Samplerate), mp3BitRate(mSettings.mp3Bitrate),
                         false);
    const std::string path = recordingPath();
    if (!encoder.OpenMp3File(path.c_str()))
        return; // nothing is shown
    if (mView) {
        mView->showRECButtons(true);
        mView->enableButtons(false);
    }
    // Taken after the file is open, so a failed start leaves no timer and no start time behind.
    // Elapsed time goes by this clock; the wall clock is used for the file name.
    recordingTime = mServices.clock.now();
    createRecordingTimer();
}

// Cancelling first keeps one timer per field when it is started twice. The scheduled call holds a
// bare this, so both timers have to be cancelled before the controller is destroyed.
void SondelController::repeat(platform::Scheduler::TimerID &timer,
                              std::chrono::nanoseconds interval,
                              void (SondelController::*operation)()) {
    cancel(timer);
    timer =
        mServices.scheduler.scheduleEvery(interval, [this, operation] { (this->*operation)(); });
}

// 0 means no timer. Resetting the field lets a second cancel pass without effect, as when the
// destructor follows releaseAudioController.
void SondelController::cancel(platform::Scheduler::TimerID &timer) {
    if (timer != 0)
        mServices.scheduler.cancel(timer);
    timer = 0;
}

void SondelController::createRecordingTimer() {
    repeat(recordingStatusTimer, kStatusInterval, &SondelController::updateRecordStatus);
}

void SondelController::deleteRecordingTimer() {
    cancel(recordingStatusTimer);
}

void SondelController::updateRecordStatus() {
    // Whole seconds, rounded down: at 59.9 seconds a limit of 60 is not yet reached.
    const auto elapsed = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(mServices.clock.now() - recordingTime)
            .count());
    // Stopping does not end this tick: the disk is still checked, and a second stop finds no open
    // file and returns early. The last status is shown after that.
    if (totalRecodingTime <= elapsed)
        stopRecordingWithMessage(kStopNow);
    // A failed write has ended the file: as for a full disk.
    if (mServices.freeSpace.isFull(mSettings.sondelFolder) ||
        mProcessing.encoder->GetWriteError() != 0)
        stopRecordingWithMessage(kStopDiskFull);
    viewRecordStatus(elapsed);
}

void SondelController::viewRecordStatus(int32_t elapsed) {
    if (mView)
        mView->showRecordStatus(
            recordStatus(elapsed, totalRecodingTime, mProcessing.encoder->GetByteRateKB()));
}

void SondelController::stopRecordingWithMessage(int32_t kind) {
    if (kind == kStopAsking) {
        if (mAskingToStop)
            return;
        // The alert's answer may come much later, and the status timer goes on meanwhile. The flag
        // keeps a second question from opening and tells a limit that there is one to dismiss.
        mAskingToStop = true;
        const ui::AlertAnswer answer =
            mServices.alerts.ask(platform::localizedString("MSG_StopRecord"), true);
        mAskingToStop = false;
        // Closed by a limit, the recording has stopped already.
        if (!answer.dismissed && answer.result == ui::kAlertOK)
            stopRecording();
        return;
    }
    // A limit reached while the user is asked answers the question.
    if (mAskingToStop)
        mServices.alerts.dismissOpenAlert(ui::kAlertCancel);
    // Comes before the message, so the file is closed and the status timer gone while the alert is
    // open.
    stopRecording();
    if (kind == kStopDiskFull)
        mServices.alerts.ask(platform::localizedString("MSG_HDD_FULL"), false);
}

// May be called at any time: without an open recording it does nothing, which
// changeToAudioInDevice relies on.
void SondelController::stopRecording() {
    CEncoder &encoder = *mProcessing.encoder;
    if (!encoder.IsEncoding())
        return;
    // Closed before its path goes to the view's file list, so the list is not given a file still
    // being written.
    encoder.CloseMp3File();
    if (mView)
        mView->showRECButtons(false);
    const std::string path = encoder.GetMp3FilePath();
    if (mView)
        mView->addFileList(path);
    deleteRecordingTimer();
    if (mView)
        mView->enableButtons(true);
}

// --- Meters ---

void SondelController::doStartTimer() {
    repeat(audioLevelTimer, kMeterInterval, &SondelController::updateAudioLevels);
}

void SondelController::doStopTimer() {
    cancel(audioLevelTimer);
}

// Also the regular look at the TQ500: its session is checked at the meter's pace, every 150 ms.
void SondelController::updateAudioLevels() {
    AudioLevelFrame frame;
    mProcessing.analyzer->GetLevelFrame(frame);
    if (mView)
        mView->showLevels(meterLevels(frame));
    checkTQ500Session();
}

void SondelController::checkTQ500Session() {
    // Each start reports an end at most once; the flag stays set until startAudio clears it.
    if (!bUseTQ500Device || mTQ500EndHandled)
        return;
    IOReturn status = kIOReturnSuccess;
    if (!tq500Device.sessionEnded(&status))
        return;
    mTQ500EndHandled = true; // before asking: the meters go on meanwhile
    // An end with another status is marked as handled without a message.
    if (status == kIOReturnExclusiveAccess)
        mServices.alerts.ask(platform::localizedString("MSG_TQ500_IN_USE"), false);
}

} // namespace sondel
