#pragma once

// The recorder's controller: its settings, the list and choice of the audio
// input (the system's inputs and, when it is connected, the TQ500),
// monitoring through the default output, the audio chain that every input
// buffer passes (analyzer, noise reduction, monitoring pipe, MP3 encoder),
// the MP3 recording with its time and disk limits and its status, and the
// meters. The window is thin over it: it shows what the view interface
// hands it and passes the user's actions on.
//
// Threads: everything is called on the main thread and the view is called
// there, except the two AHLAudioDeviceDelegate operations and the TQ500
// hook, which run the chain on the input's delivery thread (an input
// device's IO thread or the TQ500 audio thread) and on the output device's
// IO thread. The device notices may come on any thread; they are handed to
// the main thread. The processing objects guard themselves; the chain's own
// state is replaced only while audio is stopped.
//
// Owns its input and output objects, the monitoring pipe and the TQ500
// adapter; borrows the services and the processing objects, which must
// outlive it.

#include "Platform/app/clock.h"
#include "Platform/app/main_thread.h"
#include "Platform/app/notification_center.h"
#include "Platform/app/scheduler.h"
#include "Sondel/AudioFileWriter.h"
#include "Sondel/Controller/AudioChainBuffer.h"
#include "Sondel/Controller/ProcessingObjects.h"
#include "Sondel/Controller/RecorderSettings.h"
#include "Sondel/Sondel/AudioPreview/RKAudioPipe.h"
#include "Sondel/TQ500DeviceController.h"
#include "Tavrel/AV/AHLAudioDevice.h"
#include "Tavrel/Common/Alerts.h"
#include "Tavrel/Common/FreeSpace.h"

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sondel {

// The two kinds of input list entry.
inline constexpr const char *kDeviceTypeSystem = "AHLAudioDeice";
inline constexpr const char *kDeviceTypeTQ500 = "TQ500";

// One entry of the input list, in the list's order.
struct DeviceEntry {
    std::string Name;
    std::string Type;                      // kDeviceTypeSystem or kDeviceTypeTQ500
    std::shared_ptr<AHLAudioInput> Object; // the system input; none for the TQ500
};

// The recording status as the window shows it.
struct RecordStatus {
    std::string time;      // "01:02:05"
    std::string percent;   // "51%", at most 100
    std::string kilobytes; // "59600 KB": at the nominal bit rate, in 1,000 bytes
    float progress = 0.0f; // 0 to 100
};

// The status after `elapsed` seconds of a recording limited to `limit`
// seconds at byteRateKB (the bit rate / 8).
RecordStatus recordStatus(int32_t elapsed, int32_t limit, int byteRateKB);

// What the two meters and spectrum displays show for one analysis record.
struct MeterLevels {
    float left = -80.0f, right = -80.0f; // dB, -80 to 20
    std::array<uint8_t, kLevelFrameBands> bandsLeft{}, bandsRight{};
};
MeterLevels meterLevels(const AudioLevelFrame &frame);

// What the window shows. Main thread; every operation does nothing unless
// the window overrides it.
class SondelControllerView {
public:
    virtual ~SondelControllerView() = default;
    // The input list changed or its choice did: names in list order and the
    // entry to show as chosen (-1 for an empty list). Showing it must not
    // count as the user's choice.
    virtual void showInputs(const std::vector<std::string> &names, int selected) {
        (void)names;
        (void)selected;
    }
    // Recording: the stop button in the record button's place.
    virtual void showRECButtons(bool recording) { (void)recording; }
    // The controls a recording locks: settings, input list, folder, time
    // fields and stepper, play and delete.
    virtual void enableButtons(bool enabled) { (void)enabled; }
    virtual void showRecordStatus(const RecordStatus &status) { (void)status; }
    // Every 0.15 s.
    virtual void showLevels(const MeterLevels &levels) { (void)levels; }
    // A recording was finished: its file goes into the table (selected).
    virtual void addFileList(const std::string &path) { (void)path; }
};

struct SondelControllerServices {
    platform::Scheduler &scheduler;
    platform::Clock &clock; // monotonic: the recording's elapsed time
    ui::Alerts &alerts;
    ui::FreeSpace &freeSpace; // of the recording folder's volume
    // The local time the recording names are made from.
    std::function<std::time_t()> wallClock = [] { return std::time(nullptr); };
    // Hands a call to the main thread (the device notices come on others).
    std::function<void(std::function<void()>)> runOnMainThread = platform::runOnMainThread;
    platform::NotificationCenter *notifications = &platform::NotificationCenter::defaultCenter();
    ProcessingObjects processing = processingObjects();
};

class SondelController final : public AHLAudioDeviceDelegate {
public:
    explicit SondelController(SondelControllerServices services);
    // Stops audio and the timers and removes the observers, as
    // releaseAudioController does, without saving. A recording still open
    // stays open (the encoder closes it when it goes).
    ~SondelController() override;
    SondelController(const SondelController &) = delete;
    SondelController &operator=(const SondelController &) = delete;

    // The window; null for none. Not owned.
    void setView(SondelControllerView *view) { mView = view; }

    // The set-up when the window is made: the settings, the input and the
    // monitoring, the device notices, the meter timer, then audio.
    void setUp();
    // At termination: audio, notices and meter timer stop, the settings are
    // saved. A recording still open is not closed here.
    void releaseAudioController();
    // At termination, once audio has stopped: a recording still open is
    // finished (its last frames written, the file closed) while everything
    // it needs is still there; it does not go into the table.
    void closeRecordingAtExit();

    // --- Settings ---
    void loadUserData();
    void writeUserData();
    // True when a folder is at the path or could be made (with every
    // missing folder above it).
    static bool makeFolder(const std::string &path);
    const RecorderSettings &settings() const { return mSettings; }
    const std::string &getRecordingFolder() const { return mSettings.sondelFolder; }
    // The folder the user chose; saved at once.
    void setRecordingFolder(const std::string &folder);
    // The volume slider: the input gain, saved with the next save.
    void sliderValueChanged(float amplify);
    // The settings dialog, at every change.
    void setNoiseReduction(int32_t on);
    void setNoiseReductionLevel(int32_t level);
    int32_t getMp3Channel() const { return mSettings.mp3Channel; }
    int32_t getMp3Samplerate() const { return mSettings.mp3Samplerate; }
    int32_t getMp3Bitrate() const { return mSettings.mp3Bitrate; }
    // The bit rate of the chosen index, kbit/s.
    int32_t getValueMp3Bitrate() const { return mp3BitRate(mSettings.mp3Bitrate); }
    // Store an index (kept within its table) for the next recording.
    void setMp3Channel(int32_t index);
    void setMp3Samplerate(int32_t index);
    void setMp3Bitrate(int32_t index);

    // --- Inputs ---
    const std::vector<DeviceEntry> &deviceLists() const { return mDeviceLists; }
    // The user's choice in the input list (the combo box's activation, never
    // a selection made by showing the list): the entry at index.
    void audioComboActivated(int index);
    void setDeviceLists();
    void initAudioDevices();
    void setCurrentAudioInDevice();
    void changeToAudioInDevice(const DeviceEntry &entry);
    void refreshDevices();
    void activeDeviceNotification();
    void deactiveDeviceNofification();
    void startAudio();
    void stopAudio();
    void initFileWriter();
    static bool checkConnectDeviceTQ500();
    const std::string &audioDevicdName() const { return mSettings.audioDevicdName; }
    bool usesTQ500Device() const { return bUseTQ500Device; }
    std::shared_ptr<AHLAudioInput> audioIn() const { return mAudioIn; }
    std::shared_ptr<AHLAudioOutput> audioOut() const { return mAudioOut; }
    std::shared_ptr<RKAudioPipe> audioPipe() const { return mAudioPipe; }

    // --- Recording ---
    // The record button, with the time fields' values.
    void onClickStartRecord(int32_t hour, int32_t minute, int32_t second);
    // The stop button: asks first.
    void onClickStopRecord() { stopRecordingWithMessage(kStopAsking); }
    // 0 stop; 1 ask, and stop on OK; 2 stop and tell that the disk is full.
    void stopRecordingWithMessage(int32_t kind);
    void stopRecording();
    bool isRecording();
    // The time limit in seconds (86,400 for 00:00:00).
    int32_t totalRecordingTime() const { return totalRecodingTime; }
    void updateRecordStatus();

    // --- Meters ---
    void doStartTimer();
    void doStopTimer();
    void updateAudioLevels();

    // --- The audio chain ---
    void audioInputDidReceiveBufferList(AHLAudioInput *input, const AudioBufferList *list,
                                        const AudioTimeStamp *time) override;
    void audioOutputDidRequestBufferList(AHLAudioOutput *output, AudioBufferList *list,
                                         const AudioTimeStamp *time) override;
    void tq500AudioInBufferList(const AudioBufferList *list, const AudioTimeStamp *time);

    static constexpr int32_t kStopNow = 0;
    static constexpr int32_t kStopAsking = 1;
    static constexpr int32_t kStopDiskFull = 2;
    static constexpr int32_t kFadeInMilliseconds = 2000;

private:
    static void tq500AudioHook(void *context, const AudioBufferList *list, uint64_t totalFrames);

    // Sets up the pipe and the processing objects for an input format.
    void useInputFormat(const AudioStreamBasicDescription &input,
                        const AudioStreamBasicDescription &output);
    void runChain(AudioBufferList &slice, const AudioTimeStamp *time);
    void setTotalRecordingTime();
    // The next recording's path: a name not yet taken in the folder.
    std::string recordingPath() const;
    void viewRecordStatus(int32_t elapsed);
    void createRecordingTimer();
    void deleteRecordingTimer();
    // (Re)starts a repeating timer of the operation; cancels one.
    void repeat(platform::Scheduler::TimerID &timer, std::chrono::nanoseconds interval,
                void (SondelController::*operation)());
    void cancel(platform::Scheduler::TimerID &timer);
    // Tells the user once a session when another program holds the TQ500.
    void checkTQ500Session();

    SondelControllerServices mServices;
    ProcessingObjects mProcessing;
    SondelControllerView *mView = nullptr;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true); // for calls handed over

    platform::Scheduler::TimerID audioLevelTimer = 0;
    platform::Scheduler::TimerID recordingStatusTimer = 0;
    std::vector<platform::ObserverRegistration> observers;

    std::vector<std::shared_ptr<AHLAudioInput>> audioInDeviceList;
    std::vector<DeviceEntry> mDeviceLists;
    std::shared_ptr<AHLAudioOutput> mAudioOut;
    std::shared_ptr<AHLAudioInput> mAudioIn;
    std::shared_ptr<RKAudioPipe> mAudioPipe;
    std::unique_ptr<AudioFileWriter> m4aWriter;
    bool bUseTQ500Device = false;
    TQ500DeviceController tq500Device;
    bool mTQ500EndHandled = false; // this session's end was looked at

    RecorderSettings mSettings;
    std::chrono::nanoseconds recordingTime{0}; // on the monotonic clock
    int32_t totalRecodingTime = kDayLimitSeconds;
    bool mAskingToStop = false; // the stop question is open

    // The chain's state: written on the main thread while audio is stopped,
    // used on the delivery thread.
    AudioChainBuffer mChain;
    // Bytes put into the noise reduction less bytes taken out; a new chain
    // format starts on a frame of its own (see runChain).
    uint64_t mReductionBacklog = 0;
    bool mAlignNextPut = false;
};

} // namespace sondel
