// ForwardingDosFiles: DosFiles that hands every call to another DosFiles,
// a base for the services that change a few of the calls and pass the
// others on (the dry run's overlay, the tests' fault wrapper).
//
// A call on a handle reaches the wrapped services with InnerHandle(handle),
// the handle itself unless a subclass keeps handles of its own.
// RemoveThenCreateNew is not forwarded: it stays the two calls Remove and
// CreateNew on this object, so that a subclass that changes either changes
// it too.
#pragma once

#include "platform/dos_files.h"

namespace merix::platform {

class ForwardingDosFiles : public DosFiles {
 public:
  explicit ForwardingDosFiles(DosFiles& target) : target_(target) {}

  std::uint16_t Open(std::string_view path, OpenMode mode, Handle* handle) override {
    return target_.Open(path, mode, handle);
  }
  std::uint16_t Create(std::string_view path, Handle* handle) override {
    return target_.Create(path, handle);
  }
  std::uint16_t CreateNew(std::string_view path, Handle* handle) override {
    return target_.CreateNew(path, handle);
  }
  std::uint16_t Read(Handle handle, void* buffer, std::size_t count,
                     std::size_t* bytesRead) override {
    return target_.Read(InnerHandle(handle), buffer, count, bytesRead);
  }
  std::uint16_t Write(Handle handle, const void* buffer, std::size_t count,
                      std::size_t* bytesWritten) override {
    return target_.Write(InnerHandle(handle), buffer, count, bytesWritten);
  }
  std::uint16_t Seek(Handle handle, std::int64_t offset, SeekMethod method,
                     std::uint64_t* position) override {
    return target_.Seek(InnerHandle(handle), offset, method, position);
  }
  std::uint16_t Sync(Handle handle) override { return target_.Sync(InnerHandle(handle)); }
  std::uint16_t Close(Handle handle) override { return target_.Close(InnerHandle(handle)); }
  std::uint16_t GetStamp(Handle handle, DosStamp* stamp) override {
    return target_.GetStamp(InnerHandle(handle), stamp);
  }
  std::uint16_t SetStamp(Handle handle, DosStamp stamp) override {
    return target_.SetStamp(InnerHandle(handle), stamp);
  }
  std::uint16_t HoldStampRight(Handle handle) override {
    return target_.HoldStampRight(InnerHandle(handle));
  }
  std::uint16_t Find(std::string_view pattern, std::uint8_t attributeMask,
                     std::vector<FoundFile>* found) override {
    return target_.Find(pattern, attributeMask, found);
  }
  std::uint16_t Rename(std::string_view from, std::string_view to) override {
    return target_.Rename(from, to);
  }
  std::uint16_t Replace(std::string_view from, std::string_view to) override {
    return target_.Replace(from, to);
  }
  std::uint16_t Link(std::string_view existing, std::string_view link) override {
    return target_.Link(existing, link);
  }
  std::uint16_t Remove(std::string_view path) override { return target_.Remove(path); }
  std::uint16_t Identify(Handle handle, FileIdentity* identity) override {
    return target_.Identify(InnerHandle(handle), identity);
  }
  std::uint16_t IdentifyPath(std::string_view path, FileIdentity* identity) override {
    return target_.IdentifyPath(path, identity);
  }
  std::uint16_t LockForRewrite(Handle handle) override {
    return target_.LockForRewrite(InnerHandle(handle));
  }
  std::uint16_t LockRunMarker(std::string_view path, RunLockReport* report) override {
    return target_.LockRunMarker(path, report);
  }
  std::uint16_t OpenForWritingElsewhere(Handle handle, bool* held) override {
    return target_.OpenForWritingElsewhere(InnerHandle(handle), held);
  }
  std::uint16_t HostPath(std::string_view path, std::string* hostPath) override {
    return target_.HostPath(path, hostPath);
  }

 protected:
  DosFiles& Target() { return target_; }
  // The wrapped services' handle for one of this object's handles.
  virtual Handle InnerHandle(Handle handle) const { return handle; }

 private:
  DosFiles& target_;
};

}  // namespace merix::platform
