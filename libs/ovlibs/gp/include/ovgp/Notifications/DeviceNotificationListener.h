// Interface of objects that want to hear about device interfaces and volumes
// that come and go.
#pragma once

// The platform's device-interface broadcast record
// (ovwin32::DEV_BROADCAST_DEVICEINTERFACE_W), declared by its tag as the
// platform declares it.
struct _DEV_BROADCAST_DEVICEINTERFACE_W;

namespace OV::GP {

// Every notification has a default that does nothing, so a subclass overrides
// only what it wants. Event codes: 0 = arrival, 1 = removal.
class DeviceNotificationListener {
public:
    // Does not withdraw the listener from the registry: its owner does that first.
    virtual ~DeviceNotificationListener();

    virtual void deviceChanged();
    virtual void deviceInterfaceChanged(int event, const _DEV_BROADCAST_DEVICEINTERFACE_W* record);
    // Only the first character of drive counts: the drive letter.
    virtual void volumeChanged(int event, const char* drive);

protected:
    constexpr DeviceNotificationListener() noexcept = default;
    DeviceNotificationListener(const DeviceNotificationListener&) = default;
    DeviceNotificationListener& operator=(const DeviceNotificationListener&) = default;
};

} // namespace OV::GP
