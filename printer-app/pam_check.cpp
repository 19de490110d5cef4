/*
 * Checks a password against a PAM service by running one transaction, in which the callback hands
 * the password to the module that asks. Each step runs only if those before it succeeded, and no
 * session is opened.
 */
#include "printer-app/pam_check.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr char kTty[] = "svr47-printer-app";

// Answers every prompt for a secret with the password; PAM frees the
// answers.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* password = static_cast<const std::string*>(data);
    // Allocated with calloc and strdup because PAM releases the answers with free. The zeroed
    // array leaves resp null for informational messages: an info text followed by a hidden prompt
    // gives null, then the password.
    auto* answers = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
            answers[i].resp = strdup(password->c_str());
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

}  // namespace

bool PamAccepts(const std::string& service, const std::string& user, const std::string& password,
                const std::string& remoteHost, std::string& why) {
    // Not every module is safe to run in several threads at once.
    static std::mutex one;
    std::lock_guard lock(one);
    pam_conv conversation{Converse, const_cast<std::string*>(&password)};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.c_str(), user.c_str(), &conversation, &handle);
    if (status == PAM_SUCCESS) status = pam_set_item(handle, PAM_RHOST, remoteHost.c_str());
    if (status == PAM_SUCCESS) status = pam_set_item(handle, PAM_TTY, kTty);
    if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
    // Copied while the handle is still open. A correct password is not enough: an expired account
    // fails in pam_acct_mgmt, and its status is reported here.
    if (status != PAM_SUCCESS) why = pam_strerror(handle, status);
    if (handle) pam_end(handle, status);
    return status == PAM_SUCCESS;
}
