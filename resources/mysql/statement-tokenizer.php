<?php

function varnelith_sql_tokens(string $sql, bool $backslashEscapes): array
{
    $tokens = [];
    $length = strlen($sql);
    $i = 0;
    while ($i < $length) {
        $c = $sql[$i];
        $next = $sql[$i + 1] ?? '';
        if ($c === '/' && $next === '*') {
            $j = $i + 2;
            if (strtoupper($sql[$j] ?? '') === 'M' && ($sql[$j + 1] ?? '') === '!') {
                $j++;
            }
            if (($sql[$j] ?? '') === '!' || ($sql[$j] ?? '') === '+') {
                $i = $j + 1;
                while ($i < $length && ctype_digit($sql[$i])) {
                    $i++;
                }
                continue;
            }
            $end = strpos($sql, '*/', $i + 2);
            $i = $end === false ? $length : $end + 2;
            continue;
        }
        if ($c === '*' && $next === '/') {
            $i += 2;
            continue;
        }
        if ($c === '#' || ($c === '-' && $next === '-' && ($i + 2 >= $length || ord($sql[$i + 2]) <= 32))) {
            $i += strcspn($sql, "\n\r\0", $i);
            continue;
        }
        if ($c === "'" || $c === '"' || $c === '`') {
            $text = '';
            $j = $i + 1;
            while ($j < $length) {
                $d = $sql[$j];
                if ($d === '\\' && $backslashEscapes && $c !== '`') {
                    $text .= substr($sql, $j, 2);
                    $j += 2;
                } elseif ($d === $c && ($sql[$j + 1] ?? '') === $c) {
                    $text .= $c;
                    $j += 2;
                } elseif ($d === $c) {
                    break;
                } else {
                    $text .= $d;
                    $j++;
                }
            }
            if ($c === '`') {
                $tokens[] = ['name', strtoupper($text)];
            }
            $i = $j + 1;
            continue;
        }
        if ($c === ';') {
            $tokens[] = ['end', ';'];
            $i++;
            continue;
        }
        $run = 0;
        while ($i + $run < $length && (ctype_alnum($sql[$i + $run]) || $sql[$i + $run] === '_'
            || $sql[$i + $run] === '$' || ord($sql[$i + $run]) >= 0x80)) {
            $run++;
        }
        if ($run === 0) {
            $i++;
            continue;
        }
        $word = strtoupper(substr($sql, $i, $run));
        $tokens[] = ['word', $word];
        if (ctype_digit($word[0])) {
            $rest = (string) preg_replace('/^[0-9]+(E[0-9]+)?/', '', $word);
            if ($rest !== '') {
                $tokens[] = ['word', $rest];
            }
        }
        $i += $run;
    }
    return $tokens;
}

// A second statement, or clauses that write files, read server files or take
// locks, anywhere in the statement: INTO (OUTFILE, DUMPFILE, @variable),
// LOAD_FILE, FOR UPDATE, FOR SHARE, LOCK IN SHARE MODE. The caller has cut
// the semicolons that end the text.
function varnelith_sql_refused(string $sql): bool
{
    foreach ([true, false] as $backslashEscapes) {
        $tokens = varnelith_sql_tokens($sql, $backslashEscapes);
        foreach ($tokens as $index => [$kind, $text]) {
            $following = $tokens[$index + 1] ?? ['', ''];
            $following = $following[0] === 'word' ? $following[1] : '';
            if ($kind === 'end' || $text === 'LOAD_FILE'
                || ($kind === 'word' && ($text === 'INTO'
                    || ($text === 'FOR' && ($following === 'UPDATE' || $following === 'SHARE'))
                    || ($text === 'LOCK' && $following === 'IN')))) {
                return true;
            }
        }
    }
    return false;
}
