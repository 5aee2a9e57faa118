<?php

$input = json_decode((string) stream_get_contents(STDIN), true, 512, JSON_THROW_ON_ERROR);
$port = (int) ($input['port'] ?? 0);
$dsn = sprintf('mysql:host=%s;port=%d;dbname=%s;charset=utf8mb4', (string) ($input['host'] ?? ''),
    $port === 0 ? 3306 : $port, (string) ($input['database'] ?? ''));
$flags = JSON_UNESCAPED_UNICODE | JSON_INVALID_UTF8_SUBSTITUTE;
try {
    $pdo = new PDO($dsn, (string) ($input['user'] ?? ''), (string) ($input['password'] ?? ''), $options);
    try { $pdo->exec('SET SESSION max_statement_time = 10'); } catch (Throwable $ignored) {}
    try { $pdo->exec('SET SESSION max_execution_time = 10000'); } catch (Throwable $ignored) {}
    $sql = trim((string) ($input['sql'] ?? ''));
    while ($sql !== '' && str_ends_with($sql, ';')) {
        $sql = rtrim(substr($sql, 0, -1));
    }
    $sql = trim($sql);
    if ($sql === '' || strncasecmp($sql, 'SELECT', 6) !== 0 || varnelith_sql_refused($sql)) {
        echo json_encode(['ok' => false, 'error' => 'Only one read-only SELECT statement is allowed.'], $flags);
        exit(0);
    }
    $limit = max(1, min(200, (int) ($input['rowLimit'] ?? 50)));
    if (!preg_match('/\sLIMIT\s/i', $sql)) {
        $sql .= ' LIMIT ' . $limit;
    }
    $pdo->setAttribute(PDO::MYSQL_ATTR_USE_BUFFERED_QUERY, false);
    $pdo->exec('START TRANSACTION READ ONLY');
    $statement = $pdo->prepare($sql);
    $statement->execute(array_values($input['params'] ?? []));
    $columns = [];
    $rows = [];
    $truncated = false;
    while (($row = $statement->fetch(PDO::FETCH_ASSOC)) !== false) {
        if (count($rows) === $rowCeiling) {
            $truncated = true;
            break;
        }
        if (!$rows) {
            // Keys such as "1" (SELECT 1) would otherwise come out as numbers.
            $columns = array_map('strval', array_keys($row));
        }
        $rows[] = json_encode($row, $flags | JSON_FORCE_OBJECT | JSON_THROW_ON_ERROR);
    }
    // The transaction ends with the connection; the rest of a cut result is
    // read and dropped by the driver as php exits.
    echo '{"ok":true,"columns":', json_encode($columns, $flags), ',"rows":[', implode(',', $rows), ']',
        $truncated ? ',"truncated":true' : '', '}';
} catch (Throwable $e) {
    echo json_encode(['ok' => false, 'error' => $e->getMessage()], $flags);
}
