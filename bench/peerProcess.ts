/** Peer commands started from a helper process (bench/peer-runner.mjs), so that measuring never forks the benchmark process. */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

export interface PeerRun {
  /** Wall time of the whole process, start-up included. */
  ms: number;
  /** Standard output, then standard error. */
  output: string;
}

export class PeerProcesses {
  private readonly helper: ChildProcessWithoutNullStreams;
  private readonly replies: AsyncIterator<string>;

  constructor() {
    this.helper = spawn(process.execPath, [fileURLToPath(new URL('./peer-runner.mjs', import.meta.url))]);
    this.replies = createInterface({ input: this.helper.stdout })[Symbol.asyncIterator]();
  }

  /** Runs one command to its end; rejects with its error text when it cannot start or fails. */
  async run(command: string, args: readonly string[]): Promise<PeerRun> {
    this.helper.stdin.write(`${JSON.stringify({ command, args })}\n`);
    const reply = await this.replies.next();
    if (reply.done) throw new Error('the peer runner stopped');
    const { ms, output, error } = JSON.parse(reply.value) as PeerRun & { error?: string };
    if (error !== undefined) throw new Error(error);
    return { ms, output };
  }

  close(): void {
    this.helper.stdin.end();
  }
}
