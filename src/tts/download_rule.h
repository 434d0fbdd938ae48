// Where a voice file may come from when no digest is configured for it:
// only over https, or over plain http from this machine itself (the hosts
// 127.0.0.1, ::1 and localhost). Checked on the first address and on every
// redirect, before anything is sent there.
#pragma once

#include <string>

namespace brindal::tts {

bool unverified_download_allowed(const std::string& url);

// The refusal's text for that file and address.
std::string unverified_download_refusal(const std::string& file, const std::string& url);

}  // namespace brindal::tts
