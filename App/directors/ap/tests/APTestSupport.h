// Test rigs of the console service: an in-memory storage manager, a writer that keeps the records
// the sessions send, and a fixture with the object directory, a storage manager, a studio and a
// director.
#pragma once

#include "directors/ap/APPassword.h"
#include "directors/ap/APProtocol.h"
#include "directors/ap/APRecordNotify.h"
#include "foundation/RecordTag.h"
#include "foundation/TaggedRecord.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/interfaces/tests/InterfaceMocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ap_test {

// Records kept by path and name, in the order they were first written.
class FakeStorage : public CStorageManagerBase {
public:
    void Dispatch(CMessage&) override {}
    bool Read(const char* path, const char* name, CTaggedRecord* record) override {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = Find(path, name);
        if (found == m_records.end())
            return false;
        record->Assign(found->second);
        return true;
    }
    bool Write(const char* path, const char* name, const CTaggedRecord& record) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nWrites;
        auto found = Find(path, name);
        if (found == m_records.end()) {
            m_records.emplace_back(Key(path, name), record);
            return true;
        }
        found->second.CopyFields(record);
        return true;
    }
    bool Exists(const char* path, const char* name) override {
        std::lock_guard<std::mutex> lock(m_lock);
        return Find(path, name) != m_records.end();
    }
    bool Delete(const char*, const char*) override { return false; }
    bool DeletePath(const char*) override { return false; }
    CStorageRecordHolder EnumSubPaths(const char*) override { return CStorageRecordHolder(); }
    CStorageRecordHolder EnumNestedNames(const char* path) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto list = std::make_unique<CTaggedRecord>();
        uint32_t count = 0;
        for (const auto& [key, record] : m_records) {
            if (key.first == path)
                static_cast<void>(list->SetString(GetNameListTag(static_cast<int32_t>(count++)), key.second.c_str()));
        }
        list->SetId(count);
        return CStorageRecordHolder(std::move(list));
    }

    int Writes() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nWrites;
    }

private:
    using RecordKey = std::pair<std::string, std::string>;
    static RecordKey Key(const char* path, const char* name) { return {path, name != nullptr ? name : ""}; }
    std::vector<std::pair<RecordKey, CTaggedRecord>>::iterator Find(const char* path, const char* name) {
        const RecordKey key = Key(path, name);
        for (auto it = m_records.begin(); it != m_records.end(); ++it) {
            if (it->first == key)
                return it;
        }
        return m_records.end();
    }

    mutable std::mutex m_lock;
    std::vector<std::pair<RecordKey, CTaggedRecord>> m_records;
    int m_nWrites = 0;
};

// A user record with a hashed password, or none.
inline CTaggedRecord UserRecord(const char* password) {
    CTaggedRecord record;
    if (password != nullptr) {
        EXPECT_TRUE(SetUserPassword(record, MakeTag("PASS"), password));
    }
    return record;
}

// A record of string fields under the given tags.
inline CTaggedRecord TextRecord(std::initializer_list<std::pair<const char*, const char*>> fields) {
    CTaggedRecord record;
    for (const auto& [tag, text] : fields)
        EXPECT_TRUE(record.SetString(MakeTag(tag), text));
    return record;
}

// Keeps every record it is given; can be told to fail its writes.
class RecordingWriter : public CAPRecordNotify {
public:
    void NotifyFailed() override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nFailures;
        m_changed.notify_all();
    }

    std::vector<CTaggedRecord> Take() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_records, {});
    }
    // Waits (bounded) until count records are kept.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_records.size() >= count; });
    }
    bool WaitForFailure() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nFailures > 0; });
    }
    void FailWrites(bool fail) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bFail = fail;
    }
    int Failures() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nFailures;
    }

protected:
    bool WriteRecord(const CTaggedRecord& record) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_bFail)
            return false;
        m_records.push_back(record);
        m_changed.notify_all();
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CTaggedRecord> m_records;
    int m_nFailures = 0;
    bool m_bFail = false;
};

// The last record of the id among the records, or null.
inline const CTaggedRecord* LastOf(const std::vector<CTaggedRecord>& records, int32_t id) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (static_cast<int32_t>(it->GetId()) == id)
            return &*it;
    }
    return nullptr;
}

// The object directory with this hub ("hubA", id 1) and a storage manager holding the users
// "alice" (password "Secret"), "brascot-ops" (password "master"), "guest" (no password) and the
// show "Morning" (password "pw"), run by a studio of that name on this hub.
class DirectoryFixture : public ::testing::Test {
public:
    static constexpr uint32_t kOwnHost = 1;

    void SetUp() override {
        CGlobalObjDirectory* directory = CGlobalObjDirectory::GetInstance();
        SetHostIdOfThisHub(kOwnHost);
        directory->SetHostName(kOwnHost, "hubA");
        directory->RegisterService(OT_STUDIO, nullptr, 7003);
        directory->RegisterService(OT_STORAGE_MANAGER, nullptr, 7006);
        storage = new FakeStorage();
        // Hashing is slow on purpose: the records are made once for all tests.
        static const CTaggedRecord alice = UserRecord("Secret");
        static const CTaggedRecord master = UserRecord("master");
        ASSERT_TRUE(storage->Write("Users", "alice", alice));
        ASSERT_TRUE(storage->Write("Users", "brascot-ops", master));
        ASSERT_TRUE(storage->Write("Users", "guest", CTaggedRecord()));
        ASSERT_TRUE(storage->Write("Show Definitions", "Morning", TextRecord({{"PASS", "pw"}})));
        storageHandle = interface_mocks::Adopt<HStorageManagerBase>(storage);
        Register(HNetObj(storageHandle), kOwnHost);
        studio = new ::testing::NiceMock<interface_mocks::MockStudio>();
        studioHandle = interface_mocks::Adopt<HStudioBase>(studio);
        ON_CALL(*studio, GetName()).WillByDefault([] { return CRefString("Morning"); });
        ON_CALL(*studio, CheckPassword(::testing::_)).WillByDefault([](const char* password) {
            return password != nullptr && std::string(password) == "pw";
        });
        ON_CALL(*studio, HasPassword()).WillByDefault(::testing::Return(true));
        Register(HNetObj(studioHandle), kOwnHost);
        director = new ::testing::NiceMock<interface_mocks::MockAppDir>();
        directorHandle = interface_mocks::Adopt<HAppDirBase>(director);
        ON_CALL(*studio, Attach(::testing::_, ::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault(::testing::Return(directorHandle));
    }

    void TearDown() override {
        Unregister(HNetObj(studioHandle));
        Unregister(HNetObj(storageHandle));
        directorHandle.Release();
        studioHandle.Release();
        storageHandle.Release();
        if (destroyDirectory)
            CGlobalObjDirectory::DestroyInstance();
    }

    static void Register(const HNetObj& object, uint32_t host) {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(object, host));
    }
    static void Unregister(const HNetObj& object) {
        CObjDirWriteLock directory;
        directory->UnregisterObj(object);
    }

    // The console service registers its hub callback once with the directory: tests of the
    // running service keep one directory for all their cases.
    bool destroyDirectory = true;
    FakeStorage* storage = nullptr;
    HStorageManagerBase storageHandle;
    ::testing::NiceMock<interface_mocks::MockStudio>* studio = nullptr;
    HStudioBase studioHandle;
    ::testing::NiceMock<interface_mocks::MockAppDir>* director = nullptr;
    HAppDirBase directorHandle;
};

// A request record with its id, session number and fields.
inline CTaggedRecord Request(int32_t id, int32_t session = 0) {
    CTaggedRecord record;
    record.SetId(static_cast<uint32_t>(id));
    record.SetInt(ap::tag::SSN, session);
    return record;
}

}  // namespace ap_test
