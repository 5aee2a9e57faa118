<?php

/** Per-session token that every state-changing post of the page must carry */
function corva_csrf_token(): string
{
    if (session_status() !== PHP_SESSION_ACTIVE) {
        session_set_cookie_params(['httponly' => true, 'samesite' => 'Lax']);
        session_start();
    }
    if (!is_string($_SESSION['corva_token'] ?? null)) {
        $_SESSION['corva_token'] = bin2hex(random_bytes(32));
    }
    return $_SESSION['corva_token'];
}

/** True when the post carries this session's token */
function corva_csrf_valid(): bool
{
    return is_string($_POST['corva_token'] ?? null) && hash_equals(corva_csrf_token(), $_POST['corva_token']);
}

/** A failed change of this request, shown to the visitor instead of being swallowed */
function corva_form_error(?string $message = null): string
{
    static $error = '';
    if ($message !== null) {
        $error = $message;
    }
    return $error === '' ? '' : '<p class="corva-form-error" role="alert">' . e($error) . '</p>';
}

/** True when every required input of the binding is posted as text that is not blank */
function corva_required_posted(array $binding): bool
{
    foreach ((array) ($binding['required'] ?? []) as $input) {
        if (!is_string($_POST[$input] ?? null) || trim($_POST[$input]) === '') {
            return false;
        }
    }
    return true;
}

/** Back to the page after a change, so a reload does not post again */
function corva_redirect(string $path): void
{
    header('Location: ' . $path);
    exit;
}
