#pragma once

#include <string>

// The conference's details as the conference information shows them, each text already
// joined with its label. Empty until a details reply fills it.
struct TBConfInfo {
  std::string strTitle;
  std::string strHost;
  std::string strTime;
  std::string hostPassCode;
  std::string menberPassCode;
};
