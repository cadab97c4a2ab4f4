// Service control: installing, starting, stopping and sending control codes to background
// services by name. The system's own code talks to IServiceControl; the local implementation
// keeps one registration file and one control socket per service in the per-user runtime
// folder (see docs/formats/service-control.md). Tests install fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace os {

// Service states, with the numbers the system uses.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceContinuePending = 5;
inline constexpr uint32_t kServicePausePending = 6;
inline constexpr uint32_t kServicePaused = 7;

// Control codes: stop, interrogate; 128-255 are the service's own.
inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlInterrogate = 4;

struct ServiceStatus {
    uint32_t state = 0;
    uint32_t checkPoint = 0;  // advances while a start or stop makes progress
    uint32_t waitHintMs = 0;  // how long the service expects the next step to take
    uint32_t exitCode = 0;    // the service's own exit code
};

struct ServiceConfig {
    std::string executable;   // absolute path of the program that runs the service
    std::string displayName;  // UTF-8
    std::string description;  // UTF-8, may be empty
};

class IServiceControl {
public:
    virtual ~IServiceControl() = default;
    // False when the name is taken or cannot be a service name.
    virtual bool Create(const std::string& name, const ServiceConfig& config) = 0;
    virtual bool Delete(const std::string& name) = 0;
    // False when no such service exists or it cannot be asked.
    virtual bool Query(const std::string& name, ServiceStatus& status) = 0;
    // Starts a stopped service; true once its program is up and answers.
    virtual bool Start(const std::string& name) = 0;
    // Sends a control code to a running service; `status` is its answer.
    virtual bool Control(const std::string& name, uint32_t code, ServiceStatus& status) = 0;
    // Waits `ms` milliseconds (time passes on os::Clock(); fakes advance a test clock).
    virtual void Wait(uint32_t ms) = 0;
};

// The wire and file forms of the local implementation, apart so they can be checked alone.
// A status travels as four little-endian u32 (state, check point, wait hint, exit code).
inline constexpr size_t kServiceStatusBytes = 16;
ServiceStatus DecodeServiceStatus(const uint8_t* bytes);
void EncodeServiceStatus(const ServiceStatus& status, uint8_t* bytes);
// The program a registration file names: its last "Executable=" line; empty when none.
std::string RegisteredExecutable(std::string_view registration);

// Service names are plain names: 1-64 characters, no '/', not "." or "..".
bool ValidServiceName(const std::string& name);

class LocalServiceControl final : public IServiceControl {
public:
    // `folder` holds the registrations and sockets; empty = the runtime folder's "services".
    explicit LocalServiceControl(std::filesystem::path folder = {});
    bool Create(const std::string& name, const ServiceConfig& config) override;
    bool Delete(const std::string& name) override;
    bool Query(const std::string& name, ServiceStatus& status) override;
    bool Start(const std::string& name) override;
    bool Control(const std::string& name, uint32_t code, ServiceStatus& status) override;
    void Wait(uint32_t ms) override;

    std::filesystem::path Folder() const;

private:
    std::filesystem::path folder_;
};

// The service control in use: a LocalServiceControl unless a test installed another.
IServiceControl& Services();
void SetServices(IServiceControl* control);

// The program side of a service: answers control requests on the service's socket until a
// stop has been answered with state stopped. `handler` gets each code other than interrogate
// with the current status and returns the new one. A program started by
// LocalServiceControl::Start finds its name and socket in the environment
// (HW_SERVICE_NAME, HW_SERVICE_SOCKET). Only the user that runs the service may connect.
// Returns false when the socket cannot be set up.
bool RunService(const std::function<ServiceStatus(uint32_t code, const ServiceStatus& current)>& handler);

}  // namespace os
