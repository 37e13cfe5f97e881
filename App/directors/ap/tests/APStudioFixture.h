// The console service on a free port of 127.0.0.1 in front of a real studio with its directors
// ("Studio A" of hub "hubA", its producer and talent directors, the application pump), with a
// storage manager that knows the user "guest" without password.
#pragma once

#include "directors/ap/APClientThread.h"
#include "directors/ap/APServer.h"
#include "directors/ap/tests/APFakeHub.h"
#include "directors/tests/DirectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace ap_test {

class APStudioFixture : public directors_test::DirectorFixture {
protected:
    void SetUp() override {
        DirectorFixture::SetUp();
        CGlobalObjDirectory::GetInstance()->SetHostName(GetHostId(), "hubA");
        CGlobalObjDirectory::GetInstance()->RegisterService(OT_STUDIO, nullptr, 7003);
        CGlobalObjDirectory::GetInstance()->RegisterService(OT_STORAGE_MANAGER, nullptr, 7006);
        ASSERT_TRUE(ap_fake::RegisterOnThisHub(new ap_fake::GuestStorage()));
        {
            CObjDirWriteLock directory;
            ASSERT_TRUE(directory->RegisterObj(HNetObj(studio), 0));
        }
        server = std::make_unique<CAPServer>(SAPClientOptions{}, 32);
        ASSERT_TRUE(server->Listen(0));
        server->Start();
    }
    void TearDown() override {
        server.reset();
        CAPClientThread::CloseAllAndWait();
        DirectorFixture::TearDown();
    }

    std::unique_ptr<CAPServer> server;
};

}  // namespace ap_test
