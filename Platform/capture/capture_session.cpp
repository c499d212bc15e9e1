#include "Platform/capture/capture_session.h"

#include "Platform/app/notification_center.h"
#include "Platform/app/system_log.h"

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------------------
// Inputs

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(CaptureDeviceRef device,
                                                               CaptureError *error) {
    CaptureError failure{CaptureErrorCode::DeviceNotConnected, "No capture device was given."};
    if (!device) {
        if (error)
            *error = failure;
        return nullptr;
    }
    std::shared_ptr<CaptureDeviceInput> input(new CaptureDeviceInput(device));
    if (device->hasMediaType(CaptureMediaType::Video)) {
        input->mVideo = device->openSource(CaptureMediaType::Video, &failure);
        if (!input->mVideo) {
            if (error)
                *error = failure;
            return nullptr;
        }
    }
    if (device->hasMediaType(CaptureMediaType::Audio)) {
        input->mAudio = device->openSource(CaptureMediaType::Audio, &failure);
        if (!input->mAudio) {
            if (error)
                *error = failure;
            return nullptr;
        }
    }
    if (!input->mVideo && !input->mAudio) {
        if (error)
            *error = {CaptureErrorCode::DeviceNotSupported,
                      "The device " + device->localizedName() +
                          " gives neither pictures nor sound."};
        return nullptr;
    }
    return input;
}

CaptureDeviceInput::~CaptureDeviceInput() = default;

bool CaptureDeviceInput::providesMediaType(CaptureMediaType type) const {
    return source(type) != nullptr;
}

uint32_t CaptureDeviceInput::audioChannelCount() const {
    if (!mAudio)
        return 0;
    const auto format = mAudio->audioFormat();
    return format ? format->mChannelsPerFrame : 0;
}

CaptureSource *CaptureDeviceInput::source(CaptureMediaType type) const {
    switch (type) {
    case CaptureMediaType::Video:
        return mVideo.get();
    case CaptureMediaType::Audio:
        return mAudio.get();
    case CaptureMediaType::Muxed:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Outputs

CaptureOutput::~CaptureOutput() = default;

std::vector<CaptureConnectionRef> CaptureOutput::connections() const {
    std::lock_guard<std::mutex> lock(mConnectionsLock);
    return mConnections;
}

CaptureConnectionRef CaptureOutput::connectionWithMediaType(CaptureMediaType type) const {
    std::lock_guard<std::mutex> lock(mConnectionsLock);
    for (const CaptureConnectionRef &connection : mConnections) {
        if (connection->mediaType() == type)
            return connection;
    }
    return nullptr;
}

void CaptureOutput::setConnections(std::vector<CaptureConnectionRef> connections) {
    std::lock_guard<std::mutex> lock(mConnectionsLock);
    mConnections = std::move(connections);
}

// ---------------------------------------------------------------------------
// The session

struct CaptureSession::Routes {
    struct Route {
        CaptureOutputRef output;
        CaptureConnectionRef connection;
    };
    std::vector<Route> video;
    std::vector<Route> audio;
};

CaptureSession::CaptureSession() : mRoutes(std::make_shared<Routes>()) {}

CaptureSession::~CaptureSession() {
    stopRunning();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const CaptureDeviceInputRef &input : mInputs)
        input->mSession = nullptr;
    for (const CaptureOutputRef &output : mOutputs) {
        output->mSession = nullptr;
        output->setConnections({});
    }
}

void CaptureSession::beginConfiguration() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    ++mConfigurationDepth;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mConfigurationDepth == 0)
        return;
    if (--mConfigurationDepth == 0 && mPendingChange)
        applyConfiguration();
}

void CaptureSession::changed() {
    mPendingChange = true;
    if (mConfigurationDepth == 0)
        applyConfiguration();
}

bool CaptureSession::canAddInput(const CaptureDeviceInputRef &input) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return input && input->mSession == nullptr;
}

void CaptureSession::addInput(const CaptureDeviceInputRef &input) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!canAddInput(input))
        return;
    input->mSession = this;
    mInputs.push_back(input);
    changed();
}

void CaptureSession::removeInput(const CaptureDeviceInputRef &input) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = std::find(mInputs.begin(), mInputs.end(), input);
    if (it == mInputs.end())
        return;
    // Its streams stop before the caller may let it go.
    if (mRunning) {
        for (CaptureMediaType type : {CaptureMediaType::Video, CaptureMediaType::Audio}) {
            CaptureSource *source = input->source(type);
            auto started = std::find(mStarted.begin(), mStarted.end(), source);
            if (source && started != mStarted.end()) {
                source->stop();
                mStarted.erase(started);
            }
        }
    }
    input->mSession = nullptr;
    mInputs.erase(it);
    changed();
}

bool CaptureSession::canAddOutput(const CaptureOutputRef &output) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return output && output->mSession == nullptr;
}

void CaptureSession::addOutput(const CaptureOutputRef &output) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!canAddOutput(output))
        return;
    output->mSession = this;
    mOutputs.push_back(output);
    changed();
    if (mRunning)
        output->sessionDidStartRunning();
}

void CaptureSession::removeOutput(const CaptureOutputRef &output) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = std::find(mOutputs.begin(), mOutputs.end(), output);
    if (it == mOutputs.end())
        return;
    mOutputs.erase(it);
    // Out of the routes, it gets at most the samples already on their way.
    rebuildRoutes();
    if (mRunning)
        output->sessionWillStopRunning(nullptr);
    output->mSession = nullptr;
    output->setConnections({});
    changed();
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mInputs;
}

std::vector<CaptureOutputRef> CaptureSession::outputs() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mOutputs;
}

bool CaptureSession::canSetSessionPreset(CaptureSessionPreset preset) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const CaptureDeviceInputRef &input : mInputs) {
        if (input->providesMediaType(CaptureMediaType::Video) &&
            !input->device()->supportsSessionPreset(preset))
            return false;
    }
    return true;
}

void CaptureSession::setSessionPreset(CaptureSessionPreset preset) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (preset == mPreset || !canSetSessionPreset(preset))
        return;
    mPreset = preset;
    changed();
}

CaptureSessionPreset CaptureSession::sessionPreset() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mPreset;
}

bool CaptureSession::isRunning() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRunning;
}

std::optional<CaptureError> CaptureSession::lastRuntimeError() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mLastRuntimeError;
}

void CaptureSession::startRunning() {
    std::optional<CaptureError> failure;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (mRunning)
            return;
        mLastRuntimeError.reset();
        mRunning = true;
        ++mRun;
        rebuildRoutes();
        for (const CaptureOutputRef &output : mOutputs)
            output->sessionDidStartRunning();
        failure = startSources();
        if (failure) {
            mLastRuntimeError = failure;
            stopSources(&*failure);
        }
    }
    NotificationCenter::defaultCenter().postOnMainThread(
        failure ? CaptureSessionRuntimeErrorNotification
                : CaptureSessionDidStartRunningNotification,
        this);
}

void CaptureSession::stopRunning() {
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (!mRunning)
            return;
        stopSources(nullptr);
    }
    NotificationCenter::defaultCenter().postOnMainThread(CaptureSessionDidStopRunningNotification,
                                                         this);
}

void CaptureSession::applyConfiguration() {
    mPendingChange = false;
    rebuildRoutes();
    if (!mRunning)
        return;
    // The streams restart with the new inputs and preset; the outputs keep
    // running.
    for (CaptureSource *source : mStarted)
        source->stop();
    mStarted.clear();
    if (std::optional<CaptureError> failure = startSources()) {
        // Reported as a runtime error, on the session's queue, so that the
        // caller's configuration returns first.
        const uint64_t run = mRun;
        mErrorQueue.post([this, run, error = *failure] { runtimeError(run, error); });
    }
}

std::optional<CaptureError> CaptureSession::startSources() {
    const uint64_t run = mRun;
    for (CaptureMediaType type : {CaptureMediaType::Video, CaptureMediaType::Audio}) {
        CaptureDeviceInput *input = inputFor(type);
        if (!input)
            continue;
        CaptureSource *source = input->source(type);
        CaptureError error;
        const bool started = source->start(
            mPreset, [this, type](const SampleBufferRef &sample) { deliver(type, sample); },
            [this, run](const CaptureError &failure) {
                mErrorQueue.post([this, run, failure] { runtimeError(run, failure); });
            },
            &error);
        if (!started)
            return error;
        mStarted.push_back(source);
    }
    return std::nullopt;
}

void CaptureSession::stopSources(const CaptureError *runtimeError) {
    for (CaptureSource *source : mStarted)
        source->stop();
    mStarted.clear();
    for (const CaptureOutputRef &output : mOutputs)
        output->sessionWillStopRunning(runtimeError);
    mRunning = false;
}

void CaptureSession::runtimeError(uint64_t run, const CaptureError &error) {
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (!mRunning || run != mRun)
            return; // already stopped, or an error of an earlier run
        systemLog("capture session stopped: %s", error.description.c_str());
        mLastRuntimeError = error;
        stopSources(&error);
    }
    NotificationCenter::defaultCenter().postOnMainThread(CaptureSessionRuntimeErrorNotification,
                                                         this);
}

CaptureDeviceInput *CaptureSession::inputFor(CaptureMediaType type) const {
    for (const CaptureDeviceInputRef &input : mInputs) {
        if (input->providesMediaType(type))
            return input.get();
    }
    return nullptr;
}

void CaptureSession::rebuildRoutes() {
    auto routes = std::make_shared<Routes>();
    CaptureDeviceInput *video = inputFor(CaptureMediaType::Video);
    CaptureDeviceInput *audio = inputFor(CaptureMediaType::Audio);
    for (const CaptureOutputRef &output : mOutputs) {
        // Connections that still fit are kept, with their volumes.
        std::vector<CaptureConnectionRef> connections;
        if (video && output->takesMediaType(CaptureMediaType::Video)) {
            CaptureConnectionRef connection =
                output->connectionWithMediaType(CaptureMediaType::Video);
            if (!connection)
                connection = std::make_shared<CaptureConnection>(CaptureMediaType::Video, 0);
            connections.push_back(connection);
            routes->video.push_back({output, connection});
        }
        if (audio && output->takesMediaType(CaptureMediaType::Audio)) {
            const uint32_t channels = audio->audioChannelCount();
            CaptureConnectionRef connection =
                output->connectionWithMediaType(CaptureMediaType::Audio);
            if (!connection || connection->audioChannels().size() != channels)
                connection = std::make_shared<CaptureConnection>(CaptureMediaType::Audio, channels);
            connections.push_back(connection);
            routes->audio.push_back({output, connection});
        }
        output->setConnections(std::move(connections));
    }
    std::lock_guard<std::mutex> lock(mRoutesLock);
    mRoutes = std::move(routes);
}

void CaptureSession::deliver(CaptureMediaType type, const SampleBufferRef &sample) {
    std::shared_ptr<const Routes> routes;
    {
        std::lock_guard<std::mutex> lock(mRoutesLock);
        routes = mRoutes;
    }
    for (const Routes::Route &route :
         type == CaptureMediaType::Video ? routes->video : routes->audio)
        route.output->takeSample(sample, route.connection);
}

} // namespace platform
