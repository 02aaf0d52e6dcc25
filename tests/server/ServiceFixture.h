#pragma once
// The scripts driven in-process on a real store in a temporary folder, with the account
// "alfa" (password "pw-alfa", cheap test hashing): for tests that count the argon2 runs.
#include "server/Clock.h"
#include "server/Passwords.h"
#include "server/Service.h"
#include "server/Store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sodium.h>
#include <string>

namespace vocello::test {

class ServiceFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        char tmpl[] = "/tmp/vocello-service-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string error;
        store_ = server::Store::Open(dir_ + "/vocello.db", error);
        ASSERT_TRUE(store_) << error;
        passwords_ = std::make_unique<server::Passwords>(1, true);
        hash_ = passwords_->Hash("pw-alfa");
        ASSERT_EQ(store_->AddUser("alfa", hash_), server::Outcome::Ok);
        service_ = std::make_unique<server::Service>(*store_, *passwords_, clock_);
    }
    void TearDown() override {
        service_.reset();
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string dir_, hash_;
    server::Clock clock_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::Passwords> passwords_;
    std::unique_ptr<server::Service> service_;
};

} // namespace vocello::test
