#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/baselib/HttpUtil.h"
#include "app/contacts/TCContactService.h"
#include "app/infra/TCHttpUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/indexed_collation.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/settings_store.h"
#include "platform/runloop/main_loop.h"
#include "platform/services/address_book.h"
#include "tests/support/hang_deadline.h"
#include "tests/support/test_paths.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

// The organisation search the contact tests expect, spelled out apart from the code.
inline constexpr const char* kSearchPath = "/rest/contacts/organization/searchContacts";

// A scratch folder under the system temporary folder, removed at the end.
class ContactsTempDir {
 public:
  ContactsTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "app_contacts_XXXXXX").string();
    path_ = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  ~ContactsTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The contact service over the real REST layer, talking to the fake conferencing service on
// loopback, with an in-memory address book and settings of its own.
class ContactServiceFixture {
 public:
  ContactServiceFixture() {
    platform::Bundle::main().setResourcePath(std::string(duvtest::sourceDir()) + "/resources");
    confserver::installRestDefaults(server);
    store.set(TCHttpUtil::kBaseUrlSetting, platform::PlistValue(server.baseUrl() + "/rest"));
    http = std::make_unique<TCHttpUtil>(transport, reachability, store);
    http->setNetworkReachabilityStatus(2);
    service = std::make_shared<TCContactService>(*http, book, store, collation());
  }

  static const platform::IndexedCollation& collation() {
    static const platform::IndexedCollation zh("zh_CN");
    return zh;
  }

  // Pumps the main loop until `done` holds (real time: the server answers over loopback).
  static bool pumpUntil(const std::function<bool()>& done) {
    return platform::MainLoop::shared().runUntil(done, duvtest::kHangDeadline);
  }
  // Pumps until the transport has handed every request's outcome back but the `held` ones
  // (replies the service holds).
  bool pumpUntilHandedBack(std::size_t held = 0) {
    return pumpUntil([&] { return transport.manager()->outstanding() == held; });
  }

  ContactsTempDir dir;
  confserver::ConfServer server;  // outlives the transport, which closes its connections first
  platform::SettingsStore store{dir.file("settings.plist")};
  platform::Reachability reachability{platform::MainLoop::shared()};
  HttpUtil transport{platform::MainLoop::shared()};
  std::unique_ptr<TCHttpUtil> http;
  std::shared_ptr<platform::InMemoryAddressBookSource> source = std::make_shared<platform::InMemoryAddressBookSource>();
  platform::AddressBook book{source};
  std::shared_ptr<TCContactService> service;
};
