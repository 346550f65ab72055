/*
 * Finds Garmin units on the USB bus, opens one through libusb and carries its transfers. Listing
 * and opening walk the bus with the same for_each_unit, so an index counts the same kind of unit
 * in both. open_garmin_usb_unit goes through a fixed order: start libusb, open the device, detach
 * a kernel driver, claim interface 0. Each failure undoes the steps already taken. On success the
 * LibusbTransport takes over the context, the handle and the duty to give the kernel driver back,
 * and its destructor ends them.
 */
#include "usb/libusb_transport.h"

#include <libusb.h>

#include <cstdio>

namespace tesk {

// udev compares text, so the vendor is in the lower-case hex of sysfs; it has to stay equal to
// kGarminVendorId. The extern declaration in the header gives this constant external linkage.
const char* const kGarminUdevRule =
    "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"091e\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"";

namespace {

// An address of 0 means "not found", which is unambiguous because endpoint 0 is the control pipe.
// The size of 64 stands when the descriptor gives none.
struct Endpoints {
    uint8_t interrupt_in = 0;
    uint8_t bulk_in = 0;
    uint8_t bulk_out = 0;
    std::size_t bulk_out_size = 64;
};

// Interface 0 of the active configuration, when it is vendor-specific and
// has the three endpoints the Garmin protocol uses.
bool garmin_endpoints(libusb_device* device, Endpoints& found) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.idVendor != kGarminVendorId)
        return false;
    libusb_config_descriptor* config = nullptr;
    // A device that is not configured has no active configuration, so the first one listed is read
    // instead.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool ok = false;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& in = config->interface[0].altsetting[0];
        if (in.bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC) {
            found = Endpoints{};
            for (int i = 0; i < in.bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor& e = in.endpoint[i];
                // The low two bits of bmAttributes give the transfer type, and the top bit of the
                // address gives the direction: 0x82 with type 2 is a bulk-IN endpoint, 0x02 with
                // type 2 a bulk-OUT one. If several endpoints of a kind exist, the last one is
                // kept.
                const int kind = e.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                const bool is_in = (e.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && is_in) found.interrupt_in = e.bEndpointAddress;
                if (kind == LIBUSB_TRANSFER_TYPE_BULK && is_in) found.bulk_in = e.bEndpointAddress;
                if (kind == LIBUSB_TRANSFER_TYPE_BULK && !is_in) {
                    found.bulk_out = e.bEndpointAddress;
                    if (e.wMaxPacketSize > 0) found.bulk_out_size = e.wMaxPacketSize;
                }
            }
            // All three addresses must have been found; a unit lacking one is passed over by both
            // listing and opening.
            ok = found.interrupt_in && found.bulk_in && found.bulk_out;
        }
    }
    // Reached on every path that obtained a configuration. The addresses were copied into found,
    // so they outlast it.
    libusb_free_config_descriptor(config);
    return ok;
}

// Maps a libusb result to a UsbStatus. A time-out after 12 bytes is ok, and a time-out with none
// is timeout; the other codes ignore the byte count.
UsbStatus status_of(int result, int transferred) {
    switch (result) {
        case LIBUSB_SUCCESS: return UsbStatus::ok;
        // Bytes that came before the time-out are a transfer cut short.
        case LIBUSB_ERROR_TIMEOUT: return transferred > 0 ? UsbStatus::ok : UsbStatus::timeout;
        case LIBUSB_ERROR_PIPE: return UsbStatus::stall;
        case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::gone;
        default: return UsbStatus::error;
    }
}

void print_kernel_driver_help() {
    std::fputs("The kernel module garmin_gps holds the Garmin USB unit and could not be detached.\n"
               "Unload it with \"sudo modprobe -r garmin_gps\", or keep it from loading with the line\n"
               "\"blacklist garmin_gps\" in /etc/modprobe.d/garmin_gps.conf\n",
               stderr);
}

void print_permission_help() {
    std::fprintf(stderr,
                 "No permission to open the Garmin USB unit. This udev rule gives it to you:\n"
                 "%s\n"
                 "Put it into /etc/udev/rules.d/51-garmin-usb.rules (it is installed as\n"
                 "lib/udev/rules.d/51-garmin-usb.rules under tesk's prefix), run\n"
                 "\"sudo udevadm control --reload\" and plug the unit in again.\n",
                 kGarminUdevRule);
}

// Owns the context, the handle and the claim on interface 0. Copying is deleted because two
// destructors would close the same handle.
class LibusbTransport : public UsbTransport {
public:
    LibusbTransport(libusb_context* context, libusb_device_handle* handle, Endpoints endpoints, bool reattach)
        : context_(context), handle_(handle), endpoints_(endpoints), reattach_(reattach) {}
    ~LibusbTransport() override {
        // The order matters: the kernel driver can bind only once the interface is released, and
        // the handle must be closed before its context ends.
        libusb_release_interface(handle_, 0);
        if (reattach_) libusb_attach_kernel_driver(handle_, 0);
        libusb_close(handle_);
        libusb_exit(context_);
    }
    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    // got is set whatever the result, so bytes that arrived before a failure are still reported. A
    // timeout_ms of 0 means no time limit to libusb.
    UsbStatus read(UsbPipe pipe, uint8_t* into, std::size_t capacity, int timeout_ms, std::size_t& got) override {
        int n = 0;
        const int length = static_cast<int>(capacity);
        const int result = pipe == UsbPipe::interrupt_in
                               ? libusb_interrupt_transfer(handle_, endpoints_.interrupt_in, into, length, &n,
                                                           static_cast<unsigned>(timeout_ms))
                               : libusb_bulk_transfer(handle_, endpoints_.bulk_in, into, length, &n,
                                                      static_cast<unsigned>(timeout_ms));
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        return status_of(result, n);
    }

    UsbStatus write(const uint8_t* bytes, std::size_t count, int timeout_ms) override {
        int n = 0;
        // libusb takes one non-const buffer type for both directions; on an OUT endpoint it only
        // reads from it, which makes the const_cast harmless.
        const int result = libusb_bulk_transfer(handle_, endpoints_.bulk_out, const_cast<uint8_t*>(bytes),
                                                static_cast<int>(count), &n, static_cast<unsigned>(timeout_ms));
        // A successful transfer that sent fewer bytes than asked counts as an error. A time-out
        // stays a timeout even if some bytes went out, unlike in read, where a partial transfer is
        // ok: here the caller's data was not sent in full.
        if (result == LIBUSB_SUCCESS && static_cast<std::size_t>(n) != count) return UsbStatus::error;
        return result == LIBUSB_ERROR_TIMEOUT ? UsbStatus::timeout : status_of(result, 0);
    }

    bool clear_stall(UsbPipe pipe) override {
        const uint8_t endpoint = pipe == UsbPipe::interrupt_in ? endpoints_.interrupt_in
                                 : pipe == UsbPipe::bulk_in    ? endpoints_.bulk_in
                                                               : endpoints_.bulk_out;
        return libusb_clear_halt(handle_, endpoint) == 0;
    }

    std::size_t max_packet_size() const override { return endpoints_.bulk_out_size; }

private:
    libusb_context* context_;
    libusb_device_handle* handle_;
    Endpoints endpoints_;
    // True only if opening this unit detached a kernel driver; otherwise the destructor must not
    // attach one.
    bool reattach_;
};

// Calls `each` with every Garmin protocol unit until it returns true.
template <typename Each>
bool for_each_unit(libusb_context* context, Each each) {
    // Returns whether `each` stopped the walk. On an error count is negative: the loop does not
    // run and there is no list to free. Freeing the list drops its device references, so a device
    // pointer must not be kept after the walk; an open handle holds a reference of its own.
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    bool stopped = false;
    for (ssize_t i = 0; i < count && !stopped; ++i) {
        Endpoints endpoints;
        if (garmin_endpoints(devices[i], endpoints)) stopped = each(devices[i], endpoints);
    }
    if (count >= 0) libusb_free_device_list(devices, 1);
    return stopped;
}

libusb_context* start_libusb() {
    libusb_context* context = nullptr;
    const int result = libusb_init(&context);
    if (result != 0) {
        std::fprintf(stderr, "Cannot start libusb: %s\n", libusb_strerror(static_cast<libusb_error>(result)));
        return nullptr;
    }
    return context;
}

}  // namespace

std::vector<GarminUsbUnit> list_garmin_usb_units() {
    std::vector<GarminUsbUnit> units;
    libusb_context* context = start_libusb();
    if (!context) return units;
    for_each_unit(context, [&](libusb_device* device, const Endpoints&) {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);
        units.push_back({libusb_get_bus_number(device), libusb_get_device_address(device), descriptor.idProduct});
        // False keeps the walk going, so that every unit is listed.
        return false;
    });
    libusb_exit(context);
    return units;
}

std::unique_ptr<UsbTransport> open_garmin_usb_unit(std::size_t index) {
    libusb_context* context = start_libusb();
    if (!context) return nullptr;
    std::size_t seen = 0;
    libusb_device_handle* handle = nullptr;
    Endpoints endpoints;
    // Stays at this value when the walk ends before the index is reached, which leads to the "no
    // unit found" message below.
    int open_result = LIBUSB_ERROR_NOT_FOUND;
    for_each_unit(context, [&](libusb_device* device, const Endpoints& found) {
        // Counts only Garmin protocol units, from 0: for index 1 the first unit is passed over and
        // the second is opened.
        if (seen++ != index) return false;
        endpoints = found;
        open_result = libusb_open(device, &handle);
        return true;
    });
    // No handle exists on this path, so only the context has to be ended.
    if (open_result != LIBUSB_SUCCESS) {
        if (open_result == LIBUSB_ERROR_ACCESS)
            print_permission_help();
        else if (open_result == LIBUSB_ERROR_NOT_FOUND)
            std::fprintf(stderr, "No Garmin USB unit usb:%zu found (usb:list lists them)\n", index);
        else
            std::fprintf(stderr, "Cannot open the Garmin USB unit: %s\n",
                         libusb_strerror(static_cast<libusb_error>(open_result)));
        libusb_exit(context);
        return nullptr;
    }
    bool reattach = false;
    // Only 1 means that a driver is bound. Both 0 and a negative code, as on a platform without
    // this query, go straight on to the claim.
    if (libusb_kernel_driver_active(handle, 0) == 1) {
        if (libusb_detach_kernel_driver(handle, 0) == 0) {
            reattach = true;
        } else {
            print_kernel_driver_help();
            libusb_close(handle);
            libusb_exit(context);
            return nullptr;
        }
    }
    // libusb requires the claim before any transfer on the interface's endpoints. It can fail even
    // after the check above, for example when another program holds the interface.
    const int claimed = libusb_claim_interface(handle, 0);
    if (claimed != 0) {
        if (claimed == LIBUSB_ERROR_BUSY)
            print_kernel_driver_help();
        else if (claimed == LIBUSB_ERROR_ACCESS)
            print_permission_help();
        else
            std::fprintf(stderr, "Cannot claim the Garmin USB unit: %s\n",
                         libusb_strerror(static_cast<libusb_error>(claimed)));
        // No transport object exists yet to do this in its destructor, so a driver detached above
        // is given back here, before the handle it needs is closed.
        if (reattach) libusb_attach_kernel_driver(handle, 0);
        libusb_close(handle);
        libusb_exit(context);
        return nullptr;
    }
    return std::make_unique<LibusbTransport>(context, handle, endpoints, reattach);
}

}  // namespace tesk
