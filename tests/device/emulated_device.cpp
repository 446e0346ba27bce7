// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/emulated_device.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// A umockdev ioctl handler whose answer is a C++ function.
struct ClinoraIoctl {
    UMockdevIoctlBase parent_instance;
    clinora::testing::Testbed::Answer* answer;
};

struct ClinoraIoctlClass {
    UMockdevIoctlBaseClass parent_class;
};

G_DEFINE_TYPE(ClinoraIoctl, clinora_ioctl, UMOCKDEV_TYPE_IOCTL_BASE)

gboolean clinoraIoctlHandle(UMockdevIoctlBase* base, UMockdevIoctlClient* client)
{
    auto* self = reinterpret_cast<ClinoraIoctl*>(base);
    return self->answer && (*self->answer)(client) ? TRUE : FALSE;
}

void clinoraIoctlFinalize(GObject* object)
{
    delete reinterpret_cast<ClinoraIoctl*>(object)->answer;
    G_OBJECT_CLASS(clinora_ioctl_parent_class)->finalize(object);
}

void clinora_ioctl_class_init(ClinoraIoctlClass* klass)
{
    UMOCKDEV_IOCTL_BASE_CLASS(klass)->handle_ioctl = clinoraIoctlHandle;
    G_OBJECT_CLASS(klass)->finalize = clinoraIoctlFinalize;
}

void clinora_ioctl_init(ClinoraIoctl* self)
{
    self->answer = nullptr;
}

} // namespace

namespace clinora::testing {

Testbed::Testbed() : bed_(umockdev_testbed_new()) {}

Testbed::~Testbed()
{
    g_object_unref(bed_);
}

bool Testbed::underPreload()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

void Testbed::add(const std::string& description)
{
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
        const std::string what = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev device description: " + what);
    }
}

void Testbed::remove(const std::string& sysPath)
{
    umockdev_testbed_remove_device(bed_, sysPath.c_str());
}

void Testbed::announce(const std::string& sysPath, const char* action)
{
    umockdev_testbed_uevent(bed_, sysPath.c_str(), action);
}

std::string Testbed::root() const
{
    gchar* dir = umockdev_testbed_get_root_dir(bed_);
    std::string root(dir);
    g_free(dir);
    return root;
}

void Testbed::writeFile(const std::string& path, const std::string& contents)
{
    const std::filesystem::path file = std::filesystem::path(root()) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

void Testbed::attach(const std::string& node, Answer answer)
{
    auto* handler = static_cast<ClinoraIoctl*>(g_object_new(clinora_ioctl_get_type(), nullptr));
    handler->answer = new Answer(std::move(answer));
    GError* error = nullptr;
    const std::string dev = "/dev/" + node;
    const bool attached = umockdev_testbed_attach_ioctl(bed_, dev.c_str(), UMOCKDEV_IOCTL_BASE(handler), &error);
    g_object_unref(handler); // the testbed holds it now
    if (!attached) {
        const std::string what = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev ioctl handler for " + dev + ": " + what);
    }
}

void succeed(UMockdevIoctlClient* client, long result)
{
    umockdev_ioctl_client_complete(client, result, 0);
}

void fail(UMockdevIoctlClient* client, int error)
{
    umockdev_ioctl_client_complete(client, -1, error);
}

UMockdevIoctlData* pointedByte(UMockdevIoctlClient* client)
{
    return resolve(umockdev_ioctl_client_get_arg(client), 0, 1).release();
}

IoctlDataRef resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    if (!data || length == 0)
        return nullptr;
    GError* error = nullptr;
    IoctlDataRef block(umockdev_ioctl_data_resolve(data, offset, length, &error));
    g_clear_error(&error);
    return block;
}

} // namespace clinora::testing
